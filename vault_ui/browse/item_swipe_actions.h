#pragma once

// Swipe actions on the rows of a phone-layout item list: dragging a row towards its leading
// edge reveals, at its trailing end, Copy (the password), Favorite / Unfavorite and Trash (with a
// confirmation and a toast that offers Undo). Outside the phone layout rows do not swipe.
//
//   auto* swipe = new ItemSwipeActions(ref, listView, [model](int row) { return model->item(row);
//   });

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

class QListView;
class QWidget;

namespace tessaro::ui {

class SwipeRowOverlay;

class ItemSwipeActions : public QObject {
    Q_OBJECT
public:
    // `itemAt` answers the item of a model row (none for a header row).
    using ItemAt = std::function<std::optional<VaultItem>(int row)>;
    ItemSwipeActions(state::ProviderContainer& ref, QListView* list, ItemAt itemAt);
    ~ItemSwipeActions() override;

    // The share of the row's width the actions take.
    static constexpr qreal kPaneShare = 0.66;

    // The row whose actions are open (or being dragged open), if any.
    std::optional<QString> openItemId() const;
    // The open pane's action buttons, in order (Copy, Favorite, Trash); empty when closed.
    QList<QWidget*> actionButtons() const;
    void close();

    // The actions, as the buttons run them.
    QCoro::Task<void> copyPassword(VaultItem item);
    void toggleFavorite(const VaultItem& item);
    QCoro::Task<void> moveToTrash(VaultItem item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin(const QModelIndex& index, const VaultItem& item);
    void dragTo(qreal offset);
    void settle();

    state::ProviderContainer& _ref;
    QPointer<QListView> _list;
    ItemAt _itemAt;
    QPersistentModelIndex _pressIndex;
    std::optional<QPointF> _pressAt;
    bool _swiping = false;
    qreal _startOffset = 0;
    QPointer<SwipeRowOverlay> _overlay;
};

}  // namespace tessaro::ui
