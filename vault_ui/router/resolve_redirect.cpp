/*
 * Picks the page a user may see from the flags and path alone: ordered rules where the first match
 * wins, so a returned location may itself redirect on another pass.
 */
#include "vault_ui/router/resolve_redirect.h"

namespace tessaro {

std::optional<QString> resolveRedirect(const RedirectFlags& f, const QString& path) {
    const bool intro = path.startsWith(QLatin1String("/intro"));
    const bool welcome = path.startsWith(QLatin1String("/welcome"));
    const bool unlock = path.startsWith(QLatin1String("/unlock"));
    const bool restore = path.startsWith(QLatin1String("/restore"));
    const bool auth = intro || welcome || unlock || restore;

    // The vault flag outranks the account flag, which outranks a seen intro, the same order as in
    // firstLocation.
    if (intro && (f.hasVault || f.hasAccount || f.introSeen)) {
        if (f.hasVault)
            return QStringLiteral("/unlock");
        if (f.hasAccount)
            return QStringLiteral("/restore");
        return QStringLiteral("/welcome");
    }
    if (f.hasVault && welcome && !f.unlocked)
        return QStringLiteral("/unlock");
    // Only the welcome page itself: its later steps stay reachable.
    if (f.hasAccount && !f.hasVault && path == QLatin1String("/welcome"))
        return QStringLiteral("/restore");
    if (restore && (!f.hasAccount || f.hasVault))
        return f.hasVault ? QStringLiteral("/unlock") : QStringLiteral("/welcome");
    if (unlock && !f.hasVault && !f.hasAccount)
        return QStringLiteral("/welcome");
    // A new user at "/item/x" gets /unlock here, and a second pass turns that into /welcome
    // through the rule above.
    if (!f.unlocked && !auth)
        return QStringLiteral("/unlock");
    // This needs unlocked and the rule above needs locked, so "/" and /unlock cannot redirect to
    // each other under the same flags.
    if (unlock && f.unlocked && f.hasVault)
        return QStringLiteral("/");
    return std::nullopt;
}

QString firstLocation(bool hasVault, bool hasAccount, bool introSeen) {
    if (hasVault)
        return QStringLiteral("/unlock");
    if (hasAccount)
        return QStringLiteral("/restore");
    if (introSeen)
        return QStringLiteral("/welcome");
    return QStringLiteral("/intro");
}

// A failed lookup is not an error: "secure_note" yields no value and becomes a login.
ItemKind itemKindFromRouteParam(const QString& kind) {
    return itemKindFromValueName(kind).value_or(ItemKind::login);
}

}  // namespace tessaro
