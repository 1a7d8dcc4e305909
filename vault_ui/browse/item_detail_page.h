#pragma once

// The page of the route "/item/:id": the item as the list holds it, or its full record once
// that is loaded for the selected item, in the detail panel with a back button (the phone
// layout's own item view while the window is phone-sized); "Item not found" when the vault has
// no such item.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "app_core/models/vault_item.h"
#include "app_core/services/item_rows.h"
#include "app_core/state/state.h"
#include "vault_ui/browse/mobile_item_detail_view.h"
#include "vault_ui/items/item_detail_panel.h"

class QStackedLayout;

namespace tessaro::ui {

// `detail` with the list entry's state: its security flags, favourite, archive, trash and AI
// access (the list carries the derived facts and the latest quick changes).
VaultItem withListState(VaultItem detail, const VaultItem& entry);

// The item the page shows: the loaded detail when it is this item's (with the list entry's
// security flags), else the list entry; none when neither exists.
std::optional<VaultItem> itemDetailPageItem(const QString& id, const ItemRows& list,
                                            const std::optional<VaultItem>& detail);

class ItemDetailPage : public QWidget {
    Q_OBJECT
public:
    ItemDetailPage(state::ProviderContainer& ref, QString id, QWidget* parent = nullptr);

    const QString& id() const { return _id; }
    // The panel, or null while the item is not found.
    ItemDetailPanel* panel() const { return _panel; }
    // The phone layout's view, or null while the window is wider or the item is not found.
    MobileItemDetailView* mobileView() const { return _mobile; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update();

    state::ProviderContainer& _ref;
    QString _id;
    QStackedLayout* _stack;
    QPointer<ItemDetailPanel> _panel;
    QPointer<MobileItemDetailView> _mobile;
    QPointer<QWidget> _missing;
};

}  // namespace tessaro::ui
