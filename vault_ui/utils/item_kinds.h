#pragma once

// The one table of item kinds that every screen reads: per kind its category key (the tile
// CategoryIcon draws), its small icon, its name and its line in the new-item menu, which fixed
// rows it has (user name, password), and the value that stands for it where one value must be
// picked (the quick access panel's Enter copies it when the item has no password). The kind's
// extra fields are the field table's (vault_ui/items/item_field_spec), read with this
// table by the editor, the detail, the history and the panel.
//
//     itemKindInfo(ItemKind::apiToken).categoryKey   "api_token"
//     itemKindIcon(ItemKind::customItem)             VeltoIcons::tag
//     itemKindsInMenuOrder()                         login, password, secure note, card, ...

#include <QList>
#include <QString>

#include "app_core/models/item_kind.h"
#include "design_system/icons/velto_icons.h"

namespace tessaro::ui {

class AppLocalizations;

struct ItemKindInfo {
    ItemKind kind;
    const char* categoryKey;  // the key CategoryIcon draws
    VeltoIcons icon;          // the kind's small icon (detail bar, editor bar, sidebar)
    const char* nameEn;       // the kind's name
    const char* nameZh;
    const char* descriptionEn;  // its line in the new-item menu
    const char* descriptionZh;
    bool username;  // the fixed user-name row
    bool password;  // the fixed password row
    // What stands for the item when it has no password: an extra field's key, "notes", or
    // empty (nothing stands for it).
    const char* standIn;
};

// Every kind, in ItemKind's declaration order; one entry each.
const QList<ItemKindInfo>& itemKindTable();
const ItemKindInfo& itemKindInfo(ItemKind kind);
// The 19 kinds in the order of the new-item menu.
const QList<ItemKind>& itemKindsInMenuOrder();

QString categoryKeyOf(ItemKind kind);
VeltoIcons itemKindIcon(ItemKind kind);
QString itemKindDescription(const AppLocalizations& l10n, ItemKind kind);
bool itemShowsUsername(ItemKind kind);
bool itemShowsPassword(ItemKind kind);

}  // namespace tessaro::ui
