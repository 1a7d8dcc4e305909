#pragma once

// The fields each item kind carries beside title, user name, password, notes and tags: the
// editor builds one cell per entry, in this order. Texts come in both languages; the editor
// picks one through AppLocalizations::pick.

#include <QList>
#include <QString>
#include <QStringList>

#include "app_core/models/item_kind.h"

namespace tessaro::ui {

class AppLocalizations;

enum class ItemFieldInput { text, date, monthYear, multiline };
enum class FieldMask { none, full, lastFour, firstAndLast };

struct Bilingual {
    QString en;
    QString zh;
    QString in(const AppLocalizations& l10n) const;
};

struct ItemFieldSpec {
    QString key;  // storage key; the month-and-year entry is "expiry_month" (with "expiry_year")
    Bilingual label;
    Bilingual placeholder;
    Bilingual hint;  // empty when the field has none
    bool monospace = false;
    FieldMask mask = FieldMask::none;
    bool secret = false;  // the input hides the value behind a show/hide control
    ItemFieldInput input = ItemFieldInput::text;
};

// The kind's entries in display order; empty for login, password, secure note, custom item
// and project.
const QList<ItemFieldSpec>& itemFieldSpecs(ItemKind kind);
// The extra-map keys the kind's cells occupy (a month-and-year entry gives "expiry_month" and
// "expiry_year").
QStringList itemFieldStorageKeys(ItemKind kind);

bool itemShowsPassword(ItemKind kind);
bool itemShowsUsername(ItemKind kind);
QString itemUsernameLabel(const AppLocalizations& l10n, ItemKind kind);
QString itemPasswordLabel(const AppLocalizations& l10n, ItemKind kind);

}  // namespace tessaro::ui
