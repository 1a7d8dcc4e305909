#pragma once

// Small pieces that every view of an item shares: the labels and masks of extra-field keys, the
// merged card expiry, the tag badges of the header, the project label of list rows and the
// order of custom fields.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

#include "app_core/models/vault_item.h"
#include "design_system/controls/secure_field.h"
#include "design_system/icons/velto_icons.h"

namespace tessaro::ui {

class AppLocalizations;

struct TagBadge {
    std::optional<VeltoIcons> icon;
    QString text;
    bool operator==(const TagBadge&) const = default;
};

QList<TagBadge> detailTagBadges(const VaultItem& item);
// The detail's closing lines: "Last modified:  …", "Last used:  …" (or "Never used"),
// "Created:  …", in the language and the local time of `ctx`.
QStringList detailMetaLines(const QWidget* ctx, const VaultItem& item);
// "web", "web +2", or none.
std::optional<QString> listProjectLabel(const VaultItem& item);
QList<CustomField> sortedCustomFields(const VaultItem& item);
SecureFieldMask maskForFieldKey(const QString& key);
// The display label of an extra-field key; a key of no known field comes back unchanged.
QString humanizeFieldKey(const AppLocalizations& l10n, ItemKind kind, const QString& key);
// The extra entries in order, the card's month and year merged into one "expiry" entry.
QList<std::pair<QString, QString>> displayExtraEntries(const VaultItem& item);

}  // namespace tessaro::ui
