#pragma once

// Setting up phone approval on this computer: the token of the user's relay account, entered
// once and kept in the keyring (never in plain files). With it the computer registers with the
// relay, and reads that arrive while it is locked can be approved on the phone.
//
//     co_await showPhoneApprovalSetup(context, ref);   // completes when the dialog closes
//
// It is opened from the settings (the security section) and from the locked quick access
// panel when a phone approval could not be sent for want of a token.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "design_system/controls/velto_overlay.h"

class VeltoButton;
class VeltoInput;
class VeltoLabel;

namespace tessaro::ui {

class PhoneApprovalDialog : public VeltoOverlay {
    Q_OBJECT
public:
    static PhoneApprovalDialog* open(QWidget* context, state::ProviderContainer& ref);

    VeltoInput* tokenField() const { return _token; }
    bool stored() const { return _stored; }
    bool busy() const { return _busy; }
    std::optional<QString> error() const { return _error; }
    QCoro::Task<void> save();
    QCoro::Task<void> remove();

private:
    PhoneApprovalDialog(QWidget* context, state::ProviderContainer& ref);
    QCoro::Task<void> load();
    void refresh();

    state::ProviderContainer& _ref;
    VeltoInput* _token = nullptr;
    VeltoLabel* _state = nullptr;
    VeltoLabel* _errorLine = nullptr;
    VeltoButton* _save = nullptr;
    VeltoButton* _remove = nullptr;
    bool _stored = false;
    bool _busy = false;
    std::optional<QString> _error;
};

QCoro::Task<void> showPhoneApprovalSetup(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
