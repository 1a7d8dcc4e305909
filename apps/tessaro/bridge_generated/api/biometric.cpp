/*
 * Turns biometric unlock of the active vault on and off, asks whether it is on, and unlocks with a
 * wrapper key. The free functions forward to the API of the bridge instance, and the overrides add
 * the vault selector kActiveVault, so callers cannot choose another vault.
 */
#include "apps/tessaro/bridge_generated/api/biometric.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<bool> VeltoBridgeApiImpl::biometricIsBiometricEnabled() {
    return _handler.call<bool>(fn::biometric::isBiometricEnabled, kActiveVault);
}

QCoro::Task<BiometricEnableOutput> VeltoBridgeApiImpl::biometricEnableBiometricUnlock() {
    return _handler.call<BiometricEnableOutput>(fn::biometric::enableBiometricUnlock, kActiveVault);
}

QCoro::Task<void> VeltoBridgeApiImpl::biometricDisableBiometricUnlock() {
    return _handler.call<void>(fn::biometric::disableBiometricUnlock, kActiveVault);
}

QCoro::Task<void> VeltoBridgeApiImpl::biometricUnlockWithBiometric(QString wrapperKey) {
    // The wrapper key goes first and the vault selector last, the order of the ARG and FIXED
    // entries in the call list; a swap would put the key in the selector's place.
    return _handler.call<void>(fn::biometric::unlockWithBiometric, wrapperKey, kActiveVault);
}

}  // namespace bridge

namespace biometric {

QCoro::Task<bool> isBiometricEnabled() {
    return bridge::VeltoBridge::instance().api().biometricIsBiometricEnabled();
}

QCoro::Task<bridge::BiometricEnableOutput> enableBiometricUnlock() {
    return bridge::VeltoBridge::instance().api().biometricEnableBiometricUnlock();
}

QCoro::Task<void> disableBiometricUnlock() {
    return bridge::VeltoBridge::instance().api().biometricDisableBiometricUnlock();
}

QCoro::Task<void> unlockWithBiometric(QString wrapperKey) {
    return bridge::VeltoBridge::instance().api().biometricUnlockWithBiometric(
        std::move(wrapperKey));
}

}  // namespace biometric
