#pragma once

// The "New item" chooser: the 19 kinds in a two-column grid, each with its icon, name and a
// one-line description, then the Smart Paste tile; and the picker for one of several accounts
// found in pasted text.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

#include "app_core/models/item_kind.h"
#include "app_core/models/smart_paste_models.h"

namespace tessaro::ui {

class AppLocalizations;

// The kinds in menu order (not the enum's order).
const QList<ItemKind>& newItemMenuKinds();
QString newItemDescription(const AppLocalizations& l10n, ItemKind kind);

class NewItemTypeMenu : public QWidget {
    Q_OBJECT
public:
    NewItemTypeMenu(std::function<void(ItemKind)> onPick, std::function<void()> onSmartPaste,
                    QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// What the new-item dialog answered.
struct SmartPasteChoice {};
using NewItemChoice = std::variant<ItemKind, SmartPasteChoice>;

// The menu as a centred dialog over the window of `context`; none when dismissed.
QCoro::Task<std::optional<NewItemChoice>> showNewItemMenu(QWidget* context);

// None for no group, the group itself for one, else the user's choice (none when cancelled).
QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context,
                                                                  QList<SmartPastePrefill> groups);

}  // namespace tessaro::ui
