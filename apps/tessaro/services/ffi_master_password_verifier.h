#pragma once

// The core's check of a typed master password, for the confirmation asked before sensitive
// actions on a machine without biometrics.

#include "vault_ui/utils/biometric_guard.h"

namespace tessaro {

class FfiMasterPasswordVerifier final : public ui::MasterPasswordVerifier {
public:
    // False for invalidCredentials; every other failure of the core reaches the caller.
    QCoro::Task<bool> verify(QString masterPassword) override;
};

}  // namespace tessaro
