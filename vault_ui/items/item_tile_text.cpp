/*
 * Builds the short texts of an item's row in the list. For the second line, tileSubtitle puts the
 * hidden-match text first, then the passkey text, and otherwise takes coreSubtitle, which prefers
 * a stored subtitle to a summary by kind. Those summaries read the extra fields through one helper
 * and mask several numbers, such as card and passport numbers, down to their tail. plainTag works
 * apart from this and picks the badge.
 */
#include "vault_ui/items/item_tile_text.h"

#include <QStringList>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {
// A missing key and a key stored without a value both give an empty string, so callers need not
// tell them apart.
QString extra(const VaultItem& item, const char* key) {
    return item.extra.value(QString::fromLatin1(key)).value_or(QString());
}
// Empty parts are dropped before joining, so no separator is left hanging: a database with host
// "db1" and no name gives "db1", not " @ db1".
QString joinNonEmpty(const QStringList& parts, const QString& sep) {
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty())
            kept << p;
    }
    return kept.join(sep);
}
}  // namespace

QString maskTail(const QString& text) {
    if (text.size() <= 4)
        return text;
    // "12345678" becomes "••••5678". The number of dots is fixed, so the row does not show how
    // long the text is.
    return QStringLiteral("••••") + text.right(4);
}

QString coreSubtitle(const VaultItem& item) {
    // An empty stored subtitle counts as none. A stored one is returned as it is, without masking.
    if (item.subtitle && !item.subtitle->isEmpty())
        return *item.subtitle;
    switch (item.kind) {
        case ItemKind::login:
        case ItemKind::emailAccount:
            if (item.username)
                return *item.username;
            return item.primaryUrl.value_or(QString());
        case ItemKind::password:
            return item.primaryUrl.value_or(QString());
        case ItemKind::secureNote: {
            const QString notes = item.notes.value_or(QString());
            // A note that opens with a blank line gives an empty subtitle. A line of 51 code units
            // is cut to 50 plus the ellipsis, while one of exactly 50 stays whole.
            const QString line = notes.section(QLatin1Char('\n'), 0, 0).trimmed();
            return line.size() > 50 ? line.left(50) + QStringLiteral("…") : line;
        }
        case ItemKind::creditCard:
            return joinNonEmpty({extra(item, "cardholder"), maskTail(extra(item, "number"))},
                                QStringLiteral(" · "));
        case ItemKind::identity:
            return maskTail(extra(item, "id_number"));
        case ItemKind::wifi:
            return extra(item, "ssid");
        case ItemKind::apiToken:
            // The key's presence decides, not its value: a service stored empty still wins over
            // key_id. The server and rewardProgram cases choose the same way.
            return item.extra.contains(QStringLiteral("service")) ? extra(item, "service")
                                                                  : extra(item, "key_id");
        case ItemKind::database:
            return joinNonEmpty({extra(item, "db_name"), extra(item, "host")},
                                QStringLiteral(" @ "));
        case ItemKind::server:
            return item.extra.contains(QStringLiteral("host")) ? extra(item, "host")
                                                               : item.username.value_or(QString());
        case ItemKind::sshKey:
            return extra(item, "fingerprint");
        case ItemKind::softwareLicense:
            return maskTail(extra(item, "license_key"));
        case ItemKind::bankAccount:
            return maskTail(extra(item, "account_number"));
        case ItemKind::passport:
            return maskTail(extra(item, "number"));
        case ItemKind::driverLicense:
            return maskTail(extra(item, "license_number"));
        case ItemKind::membership:
            return extra(item, "member_id");
        case ItemKind::rewardProgram:
            return item.extra.contains(QStringLiteral("account_id")) ? extra(item, "account_id")
                                                                     : extra(item, "program");
        case ItemKind::customItem: {
            if (item.customFields.isEmpty())
                return {};
            const CustomField& f = item.customFields.first();
            // A new secret field type must be added to this test, or its value would be shown in
            // the list in full.
            const bool hidden = f.type == CustomFieldType::password ||
                                f.type == CustomFieldType::concealed ||
                                f.type == CustomFieldType::otp;
            return f.label + QStringLiteral(": ") + (hidden ? QStringLiteral("••••") : f.value);
        }
        case ItemKind::project:
            // A project with no environments gives an empty line; the repo is used only when the
            // project data itself is absent.
            if (item.project) {
                QStringList stages;
                for (const auto& env : item.project->environments)
                    stages << env.name;
                return stages.join(QStringLiteral(" · "));
            }
            return extra(item, "repo");
    }
    return {};
}

QString tileSubtitle(const AppLocalizations& l10n, const VaultItem& item, bool deepMatchOnly) {
    if (deepMatchOnly)
        return l10n.pick(QStringLiteral("Matched in notes or field contents"),
                         QStringLiteral("在备注或字段内容中命中"));
    if (item.isPasskey())
        return QStringLiteral("Passkey · ") + item.passkeyRpId().value_or(item.title);
    return coreSubtitle(item);
}

std::optional<QString> plainTag(const VaultItem& item) {
    for (const QString& tag : item.tags) {
        // The colon is part of the prefix, so a tag that is just "env" counts as plain. From
        // "project:web", "env:prod" and "home" the result is "home".
        if (!tag.startsWith(QLatin1String("project:")) && !tag.startsWith(QLatin1String("env:")))
            return tag;
    }
    return std::nullopt;
}

}  // namespace tessaro::ui
