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

// The chooser of a new item's kind: a grid of the 19 kinds and the Smart Paste tile under the
// title. As a dialog (a card at most 380 wide and the window's height less 80) the grid scrolls
// inside the card, so no row is cut off on a short window; as a sheet (the phone layout) the
// sheet scrolls it.
class NewItemTypeMenu : public QWidget {
    Q_OBJECT
public:
    NewItemTypeMenu(std::function<void(ItemKind)> onPick, std::function<void()> onSmartPaste,
                    QWidget* parent = nullptr, bool asSheet = false);
    QSize sizeHint() const override;
    bool asSheet() const { return _asSheet; }
    // The scroll area around the grid (dialog style only).
    QWidget* gridScroll() const { return _scroll; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _asSheet = false;
    QWidget* _grid = nullptr;
    QWidget* _scroll = nullptr;
};

// What the new-item dialog answered.
struct SmartPasteChoice {};
using NewItemChoice = std::variant<ItemKind, SmartPasteChoice>;

// The menu over the window of `context`: a centred dialog, or a bottom sheet in the phone
// layout; none when dismissed.
QCoro::Task<std::optional<NewItemChoice>> showNewItemMenu(QWidget* context);

// None for no group, the group itself for one, else the user's choice (none when cancelled).
QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context,
                                                                  QList<SmartPastePrefill> groups);

}  // namespace tessaro::ui
