/*
 * Generates passwords and passphrases, rates a password and warms up the scorer, all by calls into
 * the core. A free function moves its argument, if it has one, into the API method of the bridge
 * instance, and the override names the core function and the result type for the handler. Nothing
 * is checked here, so unusable options surface as an error from the core.
 */
#include "apps/tessaro/bridge_generated/api/crypto.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<GeneratedPassword> VeltoBridgeApiImpl::cryptoGeneratePassword(
    PasswordGeneratorOptions options) {
    return _handler.call<GeneratedPassword>(fn::crypto::generatePassword, options);
}

QCoro::Task<GeneratedPassword> VeltoBridgeApiImpl::cryptoGeneratePassphrase(
    PassphraseOptions options) {
    return _handler.call<GeneratedPassword>(fn::crypto::generatePassphrase, options);
}

QCoro::Task<PasswordStrengthResult> VeltoBridgeApiImpl::cryptoEvaluatePassword(QString password) {
    // A plain function, not a coroutine: password is destroyed once the task is returned, so the
    // handler has to take its value before that.
    return _handler.call<PasswordStrengthResult>(fn::crypto::evaluatePassword, password);
}

QCoro::Task<void> VeltoBridgeApiImpl::cryptoWarmPasswordScorer() {
    return _handler.call<void>(fn::crypto::warmPasswordScorer);
}

}  // namespace bridge

namespace crypto {

QCoro::Task<bridge::GeneratedPassword> generatePassword(bridge::PasswordGeneratorOptions options) {
    return bridge::VeltoBridge::instance().api().cryptoGeneratePassword(std::move(options));
}

QCoro::Task<bridge::GeneratedPassword> generatePassphrase(bridge::PassphraseOptions options) {
    return bridge::VeltoBridge::instance().api().cryptoGeneratePassphrase(std::move(options));
}

QCoro::Task<bridge::PasswordStrengthResult> evaluatePassword(QString password) {
    return bridge::VeltoBridge::instance().api().cryptoEvaluatePassword(std::move(password));
}

QCoro::Task<void> warmPasswordScorer() {
    return bridge::VeltoBridge::instance().api().cryptoWarmPasswordScorer();
}

}  // namespace crypto
