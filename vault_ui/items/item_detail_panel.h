#pragma once

// One item opened: a top bar (kind, favourite, website, More menu, Edit) over its header with
// badges, its security verdict, notes, field rows, reminder and times. The home page shows it in
// its right pane (no back button); the item route shows it as a page.
//
// Text from the item is plain text everywhere: a title or note holding markup shows as typed.

#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "design_system/icons/velto_icons.h"

class QScrollArea;
class QVBoxLayout;
class VeltoIconButton;

namespace tessaro::ui {

class ItemFieldsView;
class ProjectDetailSection;

// The More menu's entries for the item, by value ("history", "duplicate", ...), in order.
QStringList itemMoreMenuValues(const VaultItem& item, int vaultCount, bool hasWatchtowerAlert);
// The icon the More menu shows before an entry's label.
VeltoIcons itemMoreMenuIcon(const QString& value);

class ItemDetailPanel : public QWidget {
    Q_OBJECT
public:
    ItemDetailPanel(state::ProviderContainer& ref, VaultItem item, bool showBack,
                    std::function<void()> onEdit, std::function<void()> onBack = {},
                    QWidget* parent = nullptr);

    // Shows another state of the item (or another item) in place.
    void setItem(const VaultItem& item);
    void setOnEdit(std::function<void()> onEdit) { _onEdit = std::move(onEdit); }
    const VaultItem& item() const { return _item; }
    ItemFieldsView* fieldsView() const { return _fields; }
    VeltoIconButton* moreButton() const { return _more; }
    QCoro::Task<void> runMoreAction(QString value);

private:
    void buildTopBar(QVBoxLayout* outer);
    void rebuildBody();
    QCoro::Task<void> showMoreMenu();

    state::ProviderContainer& _ref;
    VaultItem _item;
    bool _showBack;
    std::function<void()> _onEdit;
    std::function<void()> _onBack;
    QWidget* _topBar = nullptr;
    QWidget* _kindBox = nullptr;
    VeltoIconButton* _favorite = nullptr;
    VeltoIconButton* _website = nullptr;
    VeltoIconButton* _more = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    ItemFieldsView* _fields = nullptr;
    // A project's stages, kept across rebuilds (it caches what the core resolved).
    QPointer<ProjectDetailSection> _project;
};

}  // namespace tessaro::ui
