#pragma once

// The texts of one item row in the list: the second-line subtitle, the masked tail of numbers and
// the tag shown as its badge.

#include <QString>
#include <optional>

#include "app_core/models/vault_item.h"
#include "vault_ui/utils/item_kinds.h"

namespace tessaro::ui {

class AppLocalizations;

// "••••" and the last four code units; four or fewer come back unchanged.
QString maskTail(const QString& text);
// The stored subtitle, else the kind's own summary of its fields.
QString coreSubtitle(const VaultItem& item);
// What the row's second line says: a hidden-field match, a passkey, or coreSubtitle.
QString tileSubtitle(const AppLocalizations& l10n, const VaultItem& item, bool deepMatchOnly);
// The first tag that names neither a project nor an environment.
std::optional<QString> plainTag(const VaultItem& item);

}  // namespace tessaro::ui
