#pragma once

// The dialog behind "Forgot your master password?": reset the master password with the
// recovery key of the emergency kit (all data kept, the vault stays locked), or erase this
// device's account record and vault data and start over.
//
//   RecoveryResetDialog::open(context, ref)   opens it; result(): true after a reset, the text
//                                             "erased" after an erase, none when closed
//   confirmAndEraseLocalData(context, ref)    the erase with its confirmation (also used by the
//                                             restore page); true once the data is gone and the
//                                             three flags are false
//
// A refused key keeps the dialog open with the reason. While a reset or an erase runs the
// dialog cannot be closed, so its outcome is always applied.

#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "design_system/controls/velto_overlay.h"

class VeltoInput;
class VeltoButton;
class VeltoBalancedText;
class VeltoTextLink;

namespace tessaro::ui {

// Asks "Erase local data?"; none when not confirmed.
QCoro::Task<std::optional<bool>> askEraseLocalData(QWidget* context);
// Erases through the vault-info service and sets hasAccount, hasVault and isUnlocked false, in
// that order. Failures reach the caller with the flags unchanged.
QCoro::Task<void> eraseLocalData(state::ProviderContainer& ref);

class RecoveryResetDialog : public VeltoOverlay {
    Q_OBJECT
public:
    static RecoveryResetDialog* open(QWidget* context, state::ProviderContainer& ref);

    bool isBusy() const { return _busy; }
    std::optional<QString> error() const { return _error; }
    VeltoInput* keyField() const { return _key; }
    VeltoInput* newPasswordField() const { return _newPassword; }
    VeltoInput* confirmField() const { return _confirm; }

    QCoro::Task<void> submit();
    QCoro::Task<void> eraseLocal();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RecoveryResetDialog(QWidget* context, state::ProviderContainer& ref);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);

    state::ProviderContainer& _ref;
    VeltoInput* _key = nullptr;
    VeltoInput* _newPassword = nullptr;
    VeltoInput* _confirm = nullptr;
    VeltoBalancedText* _errorLine = nullptr;
    VeltoTextLink* _erase = nullptr;
    VeltoButton* _primary = nullptr;
    VeltoButton* _cancel = nullptr;
    bool _busy = false;
    std::optional<QString> _error;
};

}  // namespace tessaro::ui
