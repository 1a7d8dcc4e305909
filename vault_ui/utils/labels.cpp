/*
 * Turns enum values, vault data, times and search matches into the short texts screens show, in
 * English or Chinese. Most functions choose a pair of sentences and let the localisation pick one;
 * the enum labels index fixed tables by enum value, and the date labels go through the skeleton
 * formatter. Apart from that formatter's cache nothing is kept between calls, so a language change
 * shows the next time a label is asked for.
 */
#include "vault_ui/utils/labels.h"

#include "vault_ui/utils/item_kinds.h"

#include <algorithm>

#include "app_core/models/pinyin.h"
#include "app_core/services/providers.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/icu_dates.h"

namespace tessaro::ui {

namespace {

// Plain C strings let the tables below be constexpr. They hold UTF-8 and become QStrings only when
// a label is picked.
struct Pair {
    const char* english;
    const char* chinese;
};

QString pick(const AppLocalizations& l10n, const Pair& p) {
    return l10n.pick(QString::fromUtf8(p.english), QString::fromUtf8(p.chinese));
}

}  // namespace

// A kind the table doesn't know gets the custom item's name, because itemKindInfo falls back to
// that row.
QString itemKindLabel(const AppLocalizations& l10n, ItemKind kind) {
    const ItemKindInfo& info = itemKindInfo(kind);
    return l10n.pick(QString::fromUtf8(info.nameEn), QString::fromUtf8(info.nameZh));
}

QString customFieldTypeLabel(const AppLocalizations& l10n, CustomFieldType type) {
    static constexpr Pair names[] = {
        {"Text", "文本"},
        {"Password", "密码"},
        {"Email", "电子邮件"},
        {"URL", "URL"},
        {"Phone", "电话"},
        {"Date", "日期"},
        {"One-Time Password", "一次性密码"},
        {"File", "文件"},
        {"Concealed text", "隐藏文本"},
        {"Multi-line text", "多行文本"},
    };
    // Ties the table length to the last enumerator, so a type inserted before multiline without a
    // name stops the build. It can't notice two swapped names, and a type added after multiline
    // needs this line changed too, or its index would run past the array.
    static_assert(std::size(names) == static_cast<size_t>(CustomFieldType::multiline) + 1);
    return pick(l10n, names[static_cast<int>(type)]);
}

// The names follow the enum's order, with never last. The value is used as an index without a
// range check, so it must be a declared enumerator.
QString autoLockTimeoutLabel(const AppLocalizations& l10n, AutoLockTimeout timeout) {
    static constexpr Pair names[] = {
        {"Immediately", "立即"},
        {"1 minute", "1 分钟"},
        {"5 minutes", "5 分钟"},
        {"15 minutes", "15 分钟"},
        {"30 minutes", "30 分钟"},
        {"1 hour", "1 小时"},
        {"Never (not recommended)", "永不(不推荐)"},
    };
    static_assert(std::size(names) == static_cast<size_t>(AutoLockTimeout::never) + 1);
    return pick(l10n, names[static_cast<int>(timeout)]);
}

QString masterPasswordIntervalLabel(const AppLocalizations& l10n, MasterPasswordInterval interval) {
    static constexpr Pair names[] = {
        {"Every 7 days", "每 7 天"},
        {"Every 14 days", "每 14 天"},
        {"Every 30 days", "每 30 天"},
        {"Never", "从不"},
    };
    // Four names require never to have the value 3; adding an interval before it means adding its
    // name at the same position.
    static_assert(std::size(names) == static_cast<size_t>(MasterPasswordInterval::never) + 1);
    return pick(l10n, names[static_cast<int>(interval)]);
}

// Only the stored default name is translated; a name the user chose is returned exactly as given,
// outer spaces included. The trimming serves the comparison alone.
QString vaultNameLabel(const AppLocalizations& l10n, const QString& name) {
    if (name.trimmed() == kDefaultVaultStoredName) {
        return l10n.pick(QStringLiteral("My Vault"), kDefaultVaultStoredName);
    }
    return name;
}

QString vaultDisplayLabel(const AppLocalizations& l10n, const VaultInfo& info) {
    // A missing name and one made only of spaces both become empty here, so both get the fallback
    // label with the short vault id.
    const QString name = info.name.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return vaultNameLabel(l10n, name);
    return l10n.pick(QStringLiteral("Personal vault · "), QStringLiteral("个人保险库 · ")) +
           info.vaultIdShort();
}

// The kind chooses the case, and within some cases the flow chooses a more exact sentence. Flow
// names are compared exactly, and an unknown one gets the kind's general sentence. The detail is
// used only for corrupted and internal, where it is added untranslated in both languages.
QString authErrorMessage(const AppLocalizations& l10n, AuthErrorKind kind, const QString& flow,
                         const QString& detail) {
    auto say = [&](const QString& en, const QString& zh) { return l10n.pick(en, zh); };
    switch (kind) {
        case AuthErrorKind::invalidCredentials:
            // Creating a vault on a device that has an account fails here when the password isn't
            // that account's, so the text explains this instead of calling it a typing mistake.
            if (flow == QLatin1String("create")) {
                return say(QStringLiteral("This device already has an account, so a new vault "
                                          "must use that account's master password. If you "
                                          "have forgotten it, reset it with your recovery key "
                                          "on the unlock screen."),
                           QStringLiteral(
                               "本机已有账户,新保险库须使用原账户的主密码。忘记了可在解锁页用恢复"
                               "密钥重设。"));
            }
            return say(QStringLiteral("That master password is incorrect. Please try again."),
                       QStringLiteral("主密码不正确,请重新输入。"));
        case AuthErrorKind::notFound:
            // The same missing vault calls for different advice: create one when unlocking, or
            // restart sharing on the other device when joining.
            if (flow == QLatin1String("unlock")) {
                return say(
                    QStringLiteral("There is no vault on this device yet — create one first."),
                    QStringLiteral("本机还没有保险库,请先创建。"));
            }
            if (flow == QLatin1String("bootstrap")) {
                return say(QStringLiteral("The other device has no vault to join yet — on that "
                                          "device, turn “Let a phone or another computer "
                                          "connect here” off and on again, then reconnect."),
                           QStringLiteral(
                               "对方设备上还没有可以接入的保险库 —— 在那台设备上把「让手机或另一"
                               "台电脑连过来」关掉再打开,然后重新连。"));
            }
            if (flow == QLatin1String("changeMasterPassword")) {
                return say(
                    QStringLiteral("That vault does not exist, so the master password cannot be "
                                   "changed."),
                    QStringLiteral("保险库不存在,无法修改主密码。"));
            }
            return say(QStringLiteral("That vault does not exist."),
                       QStringLiteral("保险库不存在。"));
        case AuthErrorKind::alreadyExists:
            if (flow == QLatin1String("bootstrap")) {
                return say(QStringLiteral(
                               "This device already has a vault — there is nothing to connect."),
                           QStringLiteral("本设备已有保险库,无需再次接入。"));
            }
            return say(QStringLiteral("This device already has a vault — use \"Unlock this "
                                      "device\" instead."),
                       QStringLiteral("本机已存在保险库,请改走「解锁本设备」。"));
        case AuthErrorKind::corrupted:
            if (!detail.isEmpty()) {
                return say(
                    QStringLiteral("The vault file is damaged and cannot be unlocked. (") + detail +
                        QStringLiteral(")"),
                    QStringLiteral("保险库文件损坏,无法解锁。(") + detail + QStringLiteral(")"));
            }
            return say(QStringLiteral("The vault file is damaged and cannot be unlocked. Restore "
                                      "it from a backup."),
                       QStringLiteral("保险库文件损坏,无法解锁。请从备份恢复。"));
        case AuthErrorKind::unsupportedSchema:
            return say(QStringLiteral("This vault was written by a newer version of Tessaro than "
                                      "the one on this device. Please update the app."),
                       QStringLiteral("保险库格式版本太新,本机 Tessaro 还不支持。请升级 app。"));
        case AuthErrorKind::schemaTooOld:
            return say(
                QStringLiteral("This vault was written by a much older version of Tessaro "
                               "than this device supports. Open it once with an earlier "
                               "version to upgrade it, then install the latest."),
                QStringLiteral("这份数据来自很早的 Tessaro 版本,本机已不支持直接打开。请先用较早的"
                               "版本打开一次完成升级,再装最新版。"));
        case AuthErrorKind::unavailable:
            return say(QStringLiteral("Can't reach the sync location — check that the drive is "
                                      "mounted, the network is up, or that the folder hasn't "
                                      "moved. Your local data is unaffected."),
                       QStringLiteral(
                           "同步位置暂时读不到 — 请检查外置盘是否挂载、网络是否通畅,或该文件夹是否"
                           "被移走。本机数据不受影响"));
        case AuthErrorKind::internal:
            if (!detail.isEmpty()) {
                return say(QStringLiteral("Something went wrong. Please restart the app and try "
                                          "again.\nDetails: ") +
                               detail,
                           QStringLiteral("出现未知错误,请重启 app 后重试。\n详情:") + detail);
            }
            return say(
                QStringLiteral("Something went wrong. Please restart the app and try again."),
                QStringLiteral("出现未知错误,请重启 app 后重试。"));
    }
    // Reached only by a value outside the enum, which gives an empty text. Leaving out a default
    // case lets the compiler warn about a kind without a sentence.
    return {};
}

// Specific causes are tested before the general state, and the first match wins: a failed sync
// whose error is a foreign vault reads "Needs merge", not "Sync failed". The state's own name is
// used only when none of the three checks applies.
QString syncBadgeLabel(const AppLocalizations& l10n, SyncState state,
                       const std::optional<SyncStatus>& status) {
    // Without a status, or without an error in it, the text checks below get an empty string.
    const QString lastError = status ? status->lastError.value_or(QString()) : QString();
    if (lanPeerOffline(status)) {
        return l10n.pick(QStringLiteral("Waiting for device"), QStringLiteral("等待另一台设备"));
    }
    if (isForeignVaultError(lastError)) {
        return l10n.pick(QStringLiteral("Needs merge"), QStringLiteral("需要合并"));
    }
    if (isVaultRekeyedError(lastError)) {
        return l10n.pick(QStringLiteral("Needs reconnecting"), QStringLiteral("需要重新接入"));
    }
    static constexpr Pair names[] = {
        {"Synced", "已同步"},        {"Syncing", "正在同步"},         {"Offline", "离线模式"},
        {"Sync failed", "同步失败"}, {"Needs attention", "需要处理"}, {"Local only", "仅本机"},
    };
    static_assert(std::size(names) == static_cast<size_t>(SyncState::localOnly) + 1);
    return pick(l10n, names[static_cast<int>(state)]);
}

// No elapsed time gives no label. Otherwise the largest whole unit is used, rounded down: 59
// seconds is "just now", 90 minutes is "1 h ago" and 47 hours is "1 d ago".
std::optional<QString> syncAgoLabel(const AppLocalizations& l10n,
                                    std::optional<std::chrono::milliseconds> elapsed) {
    using namespace std::chrono;
    if (!elapsed)
        return std::nullopt;
    const auto minutes = duration_cast<std::chrono::minutes>(*elapsed).count();
    const auto hours = duration_cast<std::chrono::hours>(*elapsed).count();
    const auto days = hours / 24;
    // A negative time, as after the clock was set back, also ends here and reads as just now.
    if (minutes < 1)
        return l10n.pick(QStringLiteral("just now"), QStringLiteral("刚刚"));
    if (hours < 1) {
        return QString::number(minutes) +
               l10n.pick(QStringLiteral(" min ago"), QStringLiteral(" 分钟前"));
    }
    // Days must be tested before the hours return below, or 47 hours would be shown as hours.
    if (days >= 1) {
        return QString::number(days) + l10n.pick(QStringLiteral(" d ago"), QStringLiteral(" 天前"));
    }
    return QString::number(hours) + l10n.pick(QStringLiteral(" h ago"), QStringLiteral(" 小时前"));
}

QString strengthHint(const AppLocalizations& l10n, int score) {
    static constexpr Pair hints[] = {
        {"Very weak — a dictionary attack cracks this in under a second",
         "极弱 — 字典攻击 1 秒内破解"},
        {"Weak — falls to dictionary or credential-stuffing attacks within minutes",
         "弱 — 数分钟内可被字典 / 撞库攻破"},
        {"Fair — fine for low-risk logins, not for a master password or high-value account",
         "一般 — 受限场景安全,主密码 / 高价值账号不够"},
        {"Strong — an offline attack would take months", "强 — 离线攻击需数月"},
        {"Very strong — not crackable offline in any reasonable time",
         "极强 — 离线攻击在合理时间内不可破"},
    };
    // Scores outside the range take the nearest end: -1 reads as the weakest hint and 7 as the
    // strongest. The upper bound must stay the table's last index, 4.
    return pick(l10n, hints[std::clamp(score, 0, 4)]);
}

// The conversion to local time has to happen here, because formatWithSkeleton prints the fields it
// is given. Date and time are formatted separately and joined with a space, so the date comes
// first in both languages.
QString formatInstant(const QWidget* ctx, const QDateTime& time) {
    const QString tag = AppLocalizations::of(ctx).localeName();
    const QDateTime local = time.toLocalTime();
    return formatWithSkeleton(local, QStringLiteral("yMMMd"), tag) + QLatin1Char(' ') +
           formatWithSkeleton(local, QStringLiteral("Hm"), tag);
}

// Unlike formatInstant, this does not convert: the date printed is the one the value already
// carries, so a caller holding a UTC time must convert it first.
QString formatLocalDate(const QWidget* ctx, const QDateTime& time) {
    return formatWithSkeleton(time, QStringLiteral("yMMMd"),
                              AppLocalizations::of(ctx).localeName());
}

// Gives the index letter for a title: A to Z, or "#" for everything else. "github" gives G, a
// Chinese title gives the first letter of its first character's pinyin, and "7zip" or a blank
// title gives "#".
QString titleFirstLetter(const QString& title) {
    QString hash = QStringLiteral("#");
    const QString t = title.trimmed();
    if (t.isEmpty())
        return hash;
    const char16_t c = t.at(0).unicode();
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return QString(QChar(c)).toUpper();
    // Outside the main block of Chinese characters there is no pinyin lookup. A character stored
    // as a surrogate pair also stops here, since its first unit lies above 0x9FFF.
    if (c < 0x4E00 || c > 0x9FFF)
        return hash;
    // The lookup may yield nothing or something other than a letter, so the result is checked
    // before its first character is used. The emptiness test must come first, as at(0) needs a
    // character.
    QString initials = pinyinInitials(QString(QChar(c))).toUpper();
    if (initials.isEmpty() || initials.at(0) < QLatin1Char('A') ||
        initials.at(0) > QLatin1Char('Z')) {
        return hash;
    }
    return initials.left(1);
}

// Splits the text into plain and highlighted runs, ignoring case but keeping the original
// spelling. Matches don't overlap: "aa" in "aaa" marks the first two letters and leaves the last
// plain.
QList<HighlightRun> highlightSpan(const QString& text, const QString& query,
                                  const VeltoTextStyle& style,
                                  const VeltoTextStyle& highlightStyle) {
    const QString lowerText = text.toLower();
    const QString lowerQuery = query.toLower();
    // The empty query must leave here: it would match at every position without moving forward,
    // and the loop below would never end.
    if (query.isEmpty() || !lowerText.contains(lowerQuery))
        return {{text, style}};
    QList<HighlightRun> runs;
    qsizetype from = 0;
    for (qsizetype at = lowerText.indexOf(lowerQuery); at >= 0;
         at = lowerText.indexOf(lowerQuery, from)) {
        // Skips the plain run when a match starts the text or directly follows another match.
        if (at > from)
            runs.append({text.mid(from, at - from), style});
        runs.append({text.mid(at, lowerQuery.size()), highlightStyle});
        from = at + lowerQuery.size();
    }
    // The rest is added even when empty, so a text that ends in a match has an empty last run.
    // "Mail mail" searched for "MAIL" gives "Mail", " ", "mail" and "".
    runs.append({text.mid(from), style});
    return runs;
}

// True as soon as one check hits; the later ones are then not run. A new kind of alert has to be
// added to this chain to count here.
bool hasWatchtowerAlert(state::ProviderContainer& ref, const VaultItem& item) {
    const auto service = ref.notifier(vaultServiceProvider);
    return service->isPwned(item) || service->isWeak(item) || service->isReused(item) ||
           service->hasNoTwoFactor(item) || service->isExpiring(item);
}

}  // namespace tessaro::ui
