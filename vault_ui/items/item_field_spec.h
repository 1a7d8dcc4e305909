#pragma once

// The kind-specific fields of every item kind: storage key, label, placeholder, hint and how the
// value is typed and shown. The one table the editor, the history view and the detail views read.
//
//   itemFieldSpecs(kind)            the kind's fields in order (empty for login, password,
//                                   secure note, custom item and project)
//   itemFieldStorageKeys(kind)      the extra-map keys they occupy (the card expiry takes two)
//   itemFieldViews(ctx, item)       the labelled display rows of an item's extra values
//   itemUsernameLabel / itemPasswordLabel   the fixed rows' labels per kind (which kinds have
//                                           them: vault_ui/utils/item_kinds)

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app_core/models/item_kind.h"
#include "app_core/models/vault_item.h"
#include "design_system/controls/secure_field.h"
#include "vault_ui/utils/item_kinds.h"

class QWidget;

namespace tessaro::ui {

class AppLocalizations;

enum class ItemFieldInput { text, date, monthYear, multiline };

// A text in both languages; one text serves both when `zh` is empty.
struct BiText {
    QString en;
    QString zh;
    QString in(const AppLocalizations& l10n) const;
};

struct ItemFieldSpec {
    QString key;  // for the month-and-year field, the key of its month part
    BiText label;
    BiText placeholder;
    std::optional<BiText> hint;
    bool monospace = false;
    SecureFieldMask mask = SecureFieldMask::none;
    bool secret = false;  // the editor hides the typed value
    ItemFieldInput input = ItemFieldInput::text;
};

struct ItemFieldView {
    QString key;  // storage key, or "expiry" for a merged month and year
    QString label;
    QString value;
    bool monospace = false;
    SecureFieldMask mask = SecureFieldMask::none;
    bool operator==(const ItemFieldView&) const = default;
};

QList<ItemFieldSpec> itemFieldSpecs(ItemKind kind);
QStringList itemFieldStorageKeys(ItemKind kind);
// `ctx` gives the language and the date format (a widget of a window with a language).
QList<ItemFieldView> itemFieldViews(const QWidget* ctx, const VaultItem& item);

// Whether an extra field outside the kind's own fields shows its value in the monospace face
// (numbers, keys, hosts: the 21 keys of the detail and the history).
bool monospaceExtraKey(const QString& key);

QString itemUsernameLabel(const AppLocalizations& l10n, ItemKind kind);
QString itemPasswordLabel(const AppLocalizations& l10n, ItemKind kind);

// "MM/YY" when both parse as whole numbers, else the non-empty parts joined with "/".
QString expiryDisplayText(const QString& month, const QString& year);

}  // namespace tessaro::ui
