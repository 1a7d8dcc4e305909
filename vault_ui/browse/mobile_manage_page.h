#pragma once

// The page of the items that left the everyday list, laid out like the settings sub-pages for
// the phone-sized window: in the trash the deleted vaults above the trashed items, with Restore
// and Delete permanently per item and Empty for them all; in the archive the archived items with
// Unarchive. It holds no list of its own: every change of the vault's items draws it again.
//
//   /settings/trash      MobileManagePage(ref, ManageMode::trash)
//   /settings/archived   MobileManagePage(ref, ManageMode::archived)

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app_core/models/vault_item.h"
#include "app_core/services/item_rows.h"
#include "app_core/state/state.h"

class QVBoxLayout;
class VeltoButton;
class VeltoPressable;

namespace tessaro::ui {

class AppLocalizations;
class DeletedVaultsSection;

enum class ManageMode { trash, archived };

// The items the page lists: the trash (deletion time set), or the archive (archive time set and
// not in the trash); newest change first.
QList<const VaultItem*> manageListedItems(const ItemRows& items, ManageMode mode);
QString manageTitle(const AppLocalizations& l10n, ManageMode mode);

// One listed item: its kind's tile, title (with "AI" when readable by AI clients) and subtitle,
// and the mode's icon actions; the rest of the row does not react.
class ManageRow : public QWidget {
    Q_OBJECT
public:
    ManageRow(state::ProviderContainer& ref, VaultItem item, ManageMode mode,
              QWidget* parent = nullptr);
    const VaultItem& item() const { return _item; }
    // In order: Restore and Delete permanently in the trash, Unarchive in the archive.
    QList<VeltoPressable*> actions() const { return _actions; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VaultItem _item;
    QList<VeltoPressable*> _actions;
};

class MobileManagePage : public QWidget {
    Q_OBJECT
public:
    MobileManagePage(state::ProviderContainer& ref, ManageMode mode, QWidget* parent = nullptr);
    ManageMode mode() const { return _mode; }

    // The ids listed when the page was last drawn, in their order.
    const QStringList& listedIds() const { return _listed; }
    QList<ManageRow*> rows() const;
    VeltoButton* emptyButton() const { return _empty; }
    // Whether the "Nothing here yet" state is shown.
    bool showsEmptyState() const;
    DeletedVaultsSection* deletedVaults() const { return _deletedVaults; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void redraw();
    state::ProviderContainer& _ref;
    ManageMode _mode;
    QPointer<QWidget> _frame;
    VeltoButton* _empty = nullptr;
    DeletedVaultsSection* _deletedVaults = nullptr;
    QVBoxLayout* _rows = nullptr;
    QWidget* _list = nullptr;
    QWidget* _emptyState = nullptr;
    QStringList _listed;
};

}  // namespace tessaro::ui
