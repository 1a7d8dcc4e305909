// STAND-IN, to be replaced: see utils_stand_ins.h.
#include "vault_ui/shell/utils_stand_ins.h"

#include <stdexcept>

#include "app_core/platform/error_text.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/theme/velto_environment.h"

namespace tessaro {
namespace {

// Any locale other than exactly "zh" gets the English text. Both strings are decoded as UTF-8,
// which the Chinese literals need.
QString pick(const AppLocalizations& l10n, const char* en, const char* zh) {
    return l10n.isZh() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

}  // namespace

// Both instances are function statics, built once on the first call and kept until the program
// ends, so callers may hold on to the reference. A language other than Chinese falls back to
// English.
const AppLocalizations& AppLocalizations::of(const QWidget* context) {
    static const AppLocalizations en(QStringLiteral("en"));
    static const AppLocalizations zh(QStringLiteral("zh"));
    return veltoLanguage(context) == VeltoLanguage::chinese ? zh : en;
}

// English needs a separate singular; 0 takes the plural form, "0 items need your attention".
// Chinese uses one form for every count.
QString AppLocalizations::reminderNotifBody(int count) const {
    if (isZh())
        return QStringLiteral("有 %1 项提醒到期了").arg(count);
    if (count == 1)
        return QStringLiteral("1 item needs your attention");
    return QStringLiteral("%1 items need your attention").arg(count);
}

// The match is exact, so a regional code such as "zh_CN" throws instead of falling back to its
// language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& code) {
    if (code == QLatin1String("en") || code == QLatin1String("zh"))
        return std::make_unique<AppLocalizations>(code);
    throw std::invalid_argument("AppLocalizations: unsupported locale " + code.toStdString());
}

// The switch has no default, so a compiler that checks enum switches can point out a kind without
// a label. A value outside the cases gives an empty string.
QString itemKindLabel(const AppLocalizations& l, ItemKind kind) {
    switch (kind) {
        case ItemKind::login:
            return pick(l, "Login", "登录信息");
        case ItemKind::password:
            return pick(l, "Password", "密码");
        case ItemKind::secureNote:
            return pick(l, "Secure note", "安全备注");
        case ItemKind::creditCard:
            return pick(l, "Credit card", "信用卡");
        case ItemKind::identity:
            return pick(l, "Identity", "身份标识");
        case ItemKind::wifi:
            return pick(l, "Wi-Fi router", "无线路由器");
        case ItemKind::apiToken:
            return pick(l, "API token", "API Token");
        case ItemKind::database:
            return pick(l, "Database", "数据库");
        case ItemKind::server:
            return pick(l, "Server", "服务器");
        case ItemKind::sshKey:
            return pick(l, "SSH Key", "SSH 密钥");
        case ItemKind::softwareLicense:
            return pick(l, "Software license", "软件许可");
        case ItemKind::bankAccount:
            return pick(l, "Bank account", "银行账户");
        case ItemKind::passport:
            return pick(l, "Passport", "护照");
        case ItemKind::driverLicense:
            return pick(l, "Driver license", "驾驶执照");
        case ItemKind::emailAccount:
            return pick(l, "Email account", "电子邮件账户");
        case ItemKind::membership:
            return pick(l, "Membership", "会员信息");
        case ItemKind::rewardProgram:
            return pick(l, "Reward program", "奖励活动");
        case ItemKind::customItem:
            return pick(l, "Custom item", "自定义条目");
        case ItemKind::project:
            return pick(l, "Dev project", "开发项目");
    }
    return {};
}

// The default vault's name is stored as Chinese text, so it is recognised by that text, with
// spaces around it ignored, and shown in the user's language. Other names come back exactly as
// given.
QString vaultNameLabel(const AppLocalizations& l, const QString& name) {
    if (name.trimmed() == QStringLiteral("默认保险库"))
        return pick(l, "My Vault", "默认保险库");
    return name;
}

// A missing name and one made only of spaces are treated alike: both give the generic label
// followed by the short id, which keeps several unnamed vaults apart.
QString vaultDisplayLabel(const AppLocalizations& l, const VaultInfo& info) {
    const QString name = info.name.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return vaultNameLabel(l, name);
    return pick(l, "Personal vault · ", "个人保险库 · ") + info.vaultIdShort();
}

// The order decides the text. An offline peer comes first, then the two vault errors, and only
// then the general state, so a foreign vault reads "Needs merge" even when the state is error and
// would otherwise read "Sync failed".
QString syncBadgeLabel(const AppLocalizations& l, SyncState state,
                       const std::optional<SyncStatus>& status) {
    // A missing status and a status without an error both become an empty string, so the checks
    // below need no null case.
    const QString lastError = status ? status->lastError.value_or(QString()) : QString();
    if (lanPeerOffline(status))
        return pick(l, "Waiting for device", "等待另一台设备");
    if (isForeignVaultError(lastError))
        return pick(l, "Needs merge", "需要合并");
    if (isVaultRekeyedError(lastError))
        return pick(l, "Needs reconnecting", "需要重新接入");
    switch (state) {
        case SyncState::synced:
            return pick(l, "Synced", "已同步");
        case SyncState::syncing:
            return pick(l, "Syncing", "正在同步");
        case SyncState::offline:
            return pick(l, "Offline", "离线模式");
        case SyncState::error:
            return pick(l, "Sync failed", "同步失败");
        case SyncState::attention:
            return pick(l, "Needs attention", "需要处理");
        case SyncState::localOnly:
            return pick(l, "Local only", "仅本机");
    }
    return {};
}

// Each division drops the remainder: 5,400,000 ms is 90 minutes and shows as 1 h, and 47 hours
// show as 1 d. Less than a minute, including a negative time after a clock change, reads "just
// now". No time at all gives no label.
std::optional<QString> syncAgoLabel(const AppLocalizations& l,
                                    std::optional<std::chrono::milliseconds> elapsed) {
    if (!elapsed)
        return std::nullopt;
    const qint64 minutes = elapsed->count() / 60000;
    if (minutes < 1)
        return pick(l, "just now", "刚刚");
    if (minutes < 60)
        return QString::number(minutes) + pick(l, " min ago", " 分钟前");
    const qint64 hours = minutes / 60;
    if (hours >= 24)
        return QString::number(hours / 24) + pick(l, " d ago", " 天前");
    return QString::number(hours) + pick(l, " h ago", " 小时前");
}

QString friendlyError(const std::exception_ptr& error, const QString& context, const QWidget* ctx) {
    // Without a widget there is no language to look up, and the Chinese separator is used.
    const bool zh = ctx == nullptr || AppLocalizations::of(ctx).isZh();
    QString message = platform::errorText(error);
    // 11 is the length of "Exception: " with its trailing space. Only the first occurrence is
    // removed.
    if (const qsizetype at = message.indexOf(QStringLiteral("Exception: ")); at >= 0)
        message.remove(at, 11);
    // Cut after the removal, so the 100 characters are all message text. The ellipsis and the
    // operation's label come on top of that limit.
    if (message.size() > 100)
        message = message.left(100) + QStringLiteral("…");
    if (context.isEmpty())
        return message;
    return context + (zh ? QStringLiteral(" 失败:") : QStringLiteral(" failed: ")) + message;
}

// The container is taken by reference and must live until the task has finished; the reason is
// taken by value, so it stays valid across the suspensions.
QCoro::Task<bool> requireBiometricConfirm(state::ProviderContainer& container, QString reason) {
    auto biometric = container.read(biometricServiceProvider);
    const BiometricCapability capability = co_await biometric->capability();
    // The prompt needs both the hardware and the vault's own setting. If either is missing, the
    // answer is true without asking.
    if (capability.hardwareAvailable && capability.enabledForVault)
        co_return co_await biometric->verify(reason);
    co_return true;
}

}  // namespace tessaro

namespace tessaro {

QCoro::Task<void> maybeNudgeBiometric(QWidget* context, state::ProviderContainer& container) {
    (void)context;
    // The offer needs biometric hardware; the flag is consumed as the real nudge does.
    container.set(unlockedWithMasterPasswordProvider, false);
    // Nothing is awaited here; this statement is what makes the function a coroutine and so gives
    // the caller a task.
    co_return;
}

}  // namespace tessaro
