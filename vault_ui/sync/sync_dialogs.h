#pragma once

// The dialogs a sync run can lead to: the decisions on items changed on both sides, and adopting
// the vault found at the sync location (or rejoining one re-keyed on another device) with its
// result.
//
//   showSyncConflictDialog(context, conflicts)   the decisions (item id -> "local" / "remote"),
//       none when cancelled
//   showAdoptVaultFlow(context, ref, rejoin)     true when the adoption or rejoin succeeded

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/sync_models.h"
#include "app_core/state/state.h"
#include "design_system/controls/velto_overlay.h"

class VeltoButton;
class VeltoInput;
class VeltoLabel;
class QVBoxLayout;

namespace tessaro::ui {

// An overlay that only its own buttons close: a tap beside the card or Esc does nothing.
class StickyOverlay : public VeltoOverlay {
    Q_OBJECT
public:
    using VeltoOverlay::VeltoOverlay;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class SyncConflictDialog : public QWidget {
    Q_OBJECT
public:
    SyncConflictDialog(QList<PendingConflict> conflicts, QWidget* parent = nullptr);
    const QMap<QString, QString>& decisions() const { return _decisions; }
    void applyAll(const QString& choice);
    void choose(const QString& itemId, const QString& choice);

private:
    void rebuildRows();

    QList<PendingConflict> _conflicts;
    QMap<QString, QString> _decisions;
    QVBoxLayout* _rows = nullptr;
};

VeltoOverlay* openSyncConflictDialog(QWidget* context, const QList<PendingConflict>& conflicts);
QCoro::Task<std::optional<QMap<QString, QString>>> showSyncConflictDialog(
    QWidget* context, QList<PendingConflict> conflicts);

class AdoptVaultDialog : public QWidget {
    Q_OBJECT
public:
    AdoptVaultDialog(state::ProviderContainer& ref, bool rejoin, VeltoOverlay* overlay,
                     QWidget* parent = nullptr);
    QCoro::Task<void> submit();
    bool working() const { return _working; }
    std::optional<QString> error() const { return _error; }
    VeltoInput* passwordField() const { return _password; }

private:
    void refresh();

    state::ProviderContainer& _ref;
    bool _rejoin;
    QPointer<VeltoOverlay> _overlay;
    VeltoInput* _password = nullptr;
    VeltoLabel* _errorLabel = nullptr;
    VeltoButton* _primary = nullptr;
    VeltoButton* _cancel = nullptr;
    bool _working = false;
    std::optional<QString> _error;
};

QCoro::Task<bool> showAdoptVaultFlow(QWidget* context, state::ProviderContainer& ref,
                                     bool rejoin = false);

}  // namespace tessaro::ui
