#pragma once

// The confirmation asked before sensitive actions (exports, recovery-key regeneration,
// permanent deletion, emptying the trash, revealing a passkey's secrets).
//
//   requireBiometricConfirm(context, ref, reason)
//       true when the action may go on. With biometric hardware and biometric unlock enabled
//       for the vault, the system's biometric check with `reason`; otherwise the master
//       password, asked in a dialog over `context`'s window and checked by the core. Cancelling
//       either gives false. A failure of the capability query reaches the caller.
//
//   MasterPasswordVerifier, masterPasswordVerifierProvider
//       the check of a typed master password; start-up binds the core's.

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoOverlay;

namespace tessaro::ui {

class MasterPasswordVerifier {
public:
    virtual ~MasterPasswordVerifier() = default;
    // True for the account's master password, false for any other; other failures throw.
    virtual QCoro::Task<bool> verify(QString masterPassword) = 0;
};

extern const state::Provider<std::shared_ptr<MasterPasswordVerifier>>
    masterPasswordVerifierProvider;

// `ref` is the container of the context's UI instance; it outlives every call.
QCoro::Task<bool> requireBiometricConfirm(QWidget* context, state::ProviderContainer& ref,
                                          QString reason);

// The master-password dialog on its own (requireBiometricConfirm uses it; tests drive it).
// Completes with true once the verifier accepted a password, with no value when cancelled.
VeltoOverlay* openMasterPasswordConfirm(QWidget* context,
                                        std::shared_ptr<MasterPasswordVerifier> verifier,
                                        const QString& reason);

}  // namespace tessaro::ui
