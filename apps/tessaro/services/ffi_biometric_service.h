#pragma once

// Biometric unlock of the active vault: the core hands out a wrapper key when it is turned on,
// the host keeps it behind the fingerprint reader (one item per vault, so vaults never break
// each other), and unlocking reads it back behind a fingerprint check and gives it to the core.
// Every failure is logged and becomes a plain result; nothing is thrown to callers.

#include <functional>
#include <memory>
#include <optional>

#include "app_core/models/service_records.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/device_services.h"

namespace tessaro {

class FfiBiometricService final : public BiometricService {
public:
    static constexpr const char* kItemPrefix = "tessaro_biom_wrapper_";

    explicit FfiBiometricService(std::shared_ptr<platform::HostMessenger> host)
        : _host(std::move(host)) {}

    QCoro::Task<BiometricCapability> capability() override;
    QCoro::Task<bool> enable() override;
    QCoro::Task<void> disable() override;
    QCoro::Task<BiometricUnlockResult> unlockDetailed(
        std::optional<QString> localizedReason = {}) override;
    QCoro::Task<bool> verify(QString reason) override;
    QCoro::Task<void> cancelPendingPrompt() override;

    // The app root installs the prompt texts of the current language; without it (or when it
    // gives none) the built-in Chinese texts apply.
    using PromptTextsHook = std::function<std::optional<BiometricPromptTexts>()>;
    static void setPromptTextsHook(PromptTextsHook hook);
    static BiometricPromptTexts builtInTexts();

private:
    static BiometricPromptTexts texts();
    QCoro::Task<void> disableVault(std::optional<QString> vaultId);
    QCoro::Task<QString> itemName(std::optional<QString> vaultId);

    std::shared_ptr<platform::HostMessenger> _host;
};

}  // namespace tessaro
