/*
 * Turns an item's flags, password length, addresses and kind into one verdict in the user's
 * language. Findings are first sorted into problems, warnings and notes, and the gravest list that
 * is not empty then sets the tone, icon and title. Problems and warnings are shown together, while
 * notes appear only when there are neither. An ignored item leaves this path early with a neutral
 * verdict that still names its problems and warnings.
 */
#include "vault_ui/items/item_security.h"

#include <QStringList>
#include <algorithm>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

std::optional<SecurityAssessment> assessItemSecurity(const AppLocalizations& l10n,
                                                     const VaultItem& item) {
    const auto t = [&](const char* en, const char* zh) {
        return l10n.pick(QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    QStringList problems, warnings, notes;
    if (item.flags.pwned)
        problems << t("Password appears in a known breach", "密码出现在已知泄露中");
    const QString password = item.password.value_or(QString());
    // An item without a password gets no length finding. The length counts UTF-16 code units: 8
    // gives a note, 7 a problem.
    if (!password.isEmpty()) {
        const QString n = QString::number(password.size());
        if (password.size() >= 8)
            notes << l10n.pick(QStringLiteral("Password length: %1 chars").arg(n),
                               QStringLiteral("密码长度 %1 位").arg(n));
        else
            problems << l10n.pick(QStringLiteral("Password too short (%1 chars)").arg(n),
                                  QStringLiteral("密码过短 (%1 位)").arg(n));
    }
    if (item.flags.weak)
        problems << t("Password strength is weak", "密码强度过弱");
    if (item.flags.reused)
        warnings << t("Reused across other accounts", "与其他账户重复");
    // Expired wins over expiring, so an item with both flags gets one warning about it.
    if (item.flags.expired)
        warnings << t("Expired", "已过期");
    else if (item.flags.expiring)
        warnings << t("Expiring soon", "即将到期");
    if (!item.urls.isEmpty()) {
        const bool allHttps = std::all_of(item.urls.begin(), item.urls.end(), [](const QString& u) {
            return u.startsWith(QLatin1String("https://"));
        });
        if (!allHttps)
            warnings << t("HTTP URL present (transport not encrypted)",
                          "存在 HTTP 网址(传输不加密)");
    }
    // Project and login items always get a note here, so they never reach the empty result below.
    if (item.kind == ItemKind::project)
        notes << t("Secret variables are covered by weak, reused and breach checks",
                   "机密变量已纳入弱密码 / 重复 / 泄露检测");
    else if (item.kind == ItemKind::login)
        notes << (item.totp.value_or(QString()).isEmpty() ? t("2FA not enabled", "未启用 2FA")
                                                          : t("2FA enabled", "已启用 2FA"));

    if (problems.isEmpty() && warnings.isEmpty() && notes.isEmpty())
        return std::nullopt;
    const QString sep = QStringLiteral(" · ");
    // This has to come before the choice of tone, or an ignored item with a breached password
    // would still be shown as danger. When there are only notes, the general text is used and the
    // notes are dropped.
    if (item.watchtowerIgnored) {
        const QStringList findings = problems + warnings;
        const QString body =
            findings.isEmpty()
                ? t("Excluded from the security check and its alerts. You can include it again "
                    "from the More menu.",
                    "不计入安全监测与告警。可在「更多」菜单重新纳入。")
                : findings.join(sep) + t(" — ignored, so no alerts are raised. You can include it "
                                         "again from the More menu.",
                                         " — 已忽略,不计入告警;可在「更多」菜单重新纳入。");
        return SecurityAssessment{HintTone::neutral, VeltoIcons::shield,
                                  t("Ignored in Security Check", "已从安全监测忽略"), body};
    }
    // A login with a reused password of 6 characters has one problem and one warning, so the tone
    // is danger and the body reads "Password too short (6 chars) · Reused across other accounts".
    // Its 2FA note is left out.
    if (!problems.isEmpty())
        return SecurityAssessment{HintTone::danger, VeltoIcons::shieldAlert,
                                  t("Serious risk detected", "存在严重风险"),
                                  (problems + warnings).join(sep)};
    if (!warnings.isEmpty())
        return SecurityAssessment{HintTone::warning, VeltoIcons::shieldAlert,
                                  t("Needs attention", "需要关注"), warnings.join(sep)};
    const bool account = item.kind == ItemKind::login || item.kind == ItemKind::emailAccount;
    return SecurityAssessment{HintTone::success, VeltoIcons::shield,
                              account ? t("This account looks healthy", "此账户安全状态良好")
                                      : t("This item looks secure", "此条目安全状态良好"),
                              notes.join(sep)};
}

}  // namespace tessaro::ui
