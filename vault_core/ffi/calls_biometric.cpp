// The biometric module: the wrapped account key behind biometric unlock, kept
// per vault (the active vault when the selector is absent).

#include "vault_core/account/account.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"

namespace ffi {
namespace {

using core::Account;
using OptionalText = std::optional<std::string>;

// Passes each call on to the account and keeps no biometric state of its own. An absent vault id
// is handed over as it is, so choosing the vault is left to the account.
class BiometricCalls {
public:
    explicit BiometricCalls(const CoreParts& core) : _core(core) {}

    bool isBiometricEnabled(const OptionalText& vaultId) {
        return _core.account.isBiometricEnabled(vaultId);
    }

    BiometricEnableOutput enableBiometricUnlock(const OptionalText& vaultId) {
        return _core.account.enableBiometricUnlock(vaultId);
    }

    // Returns nothing, so a failure can reach the caller only as an exception.
    void disableBiometricUnlock(const OptionalText& vaultId) {
        _core.account.disableBiometricUnlock(vaultId);
    }

    // The caller supplies the wrapper key for each unlock; this class does not hold on to it.
    void unlockWithBiometric(const std::string& wrapperKey, const OptionalText& vaultId) {
        _core.account.unlockWithBiometric(wrapperKey, vaultId);
    }

private:
    const CoreParts _core;
};

}  // namespace

void registerBiometricCalls(Registry& registry, const CoreParts& core) {
    // One object serves the four calls. It is held by a shared pointer that is passed to each
    // typed() below, since the local one ends with this function.
    const auto calls = std::make_shared<BiometricCalls>(core);
    registry.add(fn::biometric::isBiometricEnabled,
                 typed(calls, &BiometricCalls::isBiometricEnabled));
    registry.add(fn::biometric::enableBiometricUnlock,
                 typed(calls, &BiometricCalls::enableBiometricUnlock));
    registry.add(fn::biometric::disableBiometricUnlock,
                 typed(calls, &BiometricCalls::disableBiometricUnlock));
    registry.add(fn::biometric::unlockWithBiometric,
                 typed(calls, &BiometricCalls::unlockWithBiometric));
}

}  // namespace ffi
