#pragma once

// The deleted vaults at the top of the trash: each with its item count and deletion date, a
// Restore button (the vault becomes the active one again) and a permanent delete that confirms
// and asks for the master password or Touch ID first. Hidden when there is no deleted vault.

#include <QMargins>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_info.h"
#include "app_core/state/state.h"

class QVBoxLayout;
class VeltoButton;
class VeltoLabel;
class VeltoTapTarget;

namespace tessaro::ui {

class AppLocalizations;

// "3 items · Mar 4" / "3 个条目 · 3月4日".
QString deletedVaultDetail(const AppLocalizations& l10n, const DeletedVaultEntry& entry);
// The detail as a row shows it: a line breaks only between its " · " parts, never inside one
// (a Chinese date would otherwise break between its month and its day).
QString unbrokenParts(const QString& detail);
// The purge confirmation's message by the vault's item count.
QString purgeVaultMessage(const AppLocalizations& l10n, int itemCount);

class DeletedVaultRow : public QWidget {
    Q_OBJECT
public:
    DeletedVaultRow(state::ProviderContainer& ref, DeletedVaultEntry entry,
                    QWidget* parent = nullptr);
    QCoro::Task<void> restore();
    QCoro::Task<void> purge();
    bool busy() const { return _busy; }

private:
    void setBusy(bool busy);
    state::ProviderContainer& _ref;
    DeletedVaultEntry _entry;
    bool _busy = false;
    VeltoButton* _restore;
    VeltoTapTarget* _purge;
};

class DeletedVaultsSection : public QWidget {
    Q_OBJECT
public:
    DeletedVaultsSection(state::ProviderContainer& ref, QMargins insets, QWidget* parent = nullptr);
    // Whether there is a deleted vault to show (loaded and not empty).
    bool hasEntries() const { return _count > 0; }
    // Whether the section may show where it stands (the list shows it only in the trash); it
    // shows when allowed and there is a deleted vault.
    void setAllowed(bool allowed);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    state::ProviderContainer& _ref;
    VeltoLabel* _title;
    QVBoxLayout* _rows;
    QList<DeletedVaultEntry> _shown;
    int _count = 0;
    bool _allowed = true;
};

}  // namespace tessaro::ui
