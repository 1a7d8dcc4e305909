// The biometric module: the wrapped account key behind biometric unlock, kept
// per vault (the active vault when the selector is absent).

#include "vault_core/account/account.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"

namespace ffi {
namespace {

using core::Account;
using OptionalText = std::optional<std::string>;

bool isBiometricEnabled(const OptionalText& vaultId) {
    return Account::shared().isBiometricEnabled(vaultId);
}

BiometricEnableOutput enableBiometricUnlock(const OptionalText& vaultId) {
    return Account::shared().enableBiometricUnlock(vaultId);
}

void disableBiometricUnlock(const OptionalText& vaultId) {
    Account::shared().disableBiometricUnlock(vaultId);
}

void unlockWithBiometric(const std::string& wrapperKey, const OptionalText& vaultId) {
    Account::shared().unlockWithBiometric(wrapperKey, vaultId);
}

}  // namespace

void registerBiometricCalls(Registry& registry) {
    registry.add(fn::biometric::isBiometricEnabled, typed(&isBiometricEnabled));
    registry.add(fn::biometric::enableBiometricUnlock, typed(&enableBiometricUnlock));
    registry.add(fn::biometric::disableBiometricUnlock, typed(&disableBiometricUnlock));
    registry.add(fn::biometric::unlockWithBiometric, typed(&unlockWithBiometric));
}

}  // namespace ffi
