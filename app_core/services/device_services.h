#pragma once

// Small services with a default that works without the core: biometrics, one-time codes,
// AutoFill, the browser fill hand-off, reminder notifications and the shared bridge facts.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/vault_item.h"

namespace tessaro {

class BiometricService {
public:
    virtual ~BiometricService() = default;
    virtual QCoro::Task<BiometricCapability> capability() = 0;
    virtual QCoro::Task<bool> enable() = 0;
    virtual QCoro::Task<void> disable() = 0;
    virtual QCoro::Task<BiometricUnlockResult> unlockDetailed(
        std::optional<QString> localizedReason = {}) = 0;
    virtual QCoro::Task<bool> verify(QString reason) = 0;
    virtual QCoro::Task<void> cancelPendingPrompt() = 0;
};

// A device without biometrics.
class UnsupportedBiometricService final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability() override { co_return BiometricCapability{}; }
    QCoro::Task<bool> enable() override { co_return false; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed(std::optional<QString> = {}) override {
        co_return BiometricUnlockResult::failed;
    }
    QCoro::Task<bool> verify(QString) override { co_return false; }
    QCoro::Task<void> cancelPendingPrompt() override { co_return; }
};

class TotpService {
public:
    virtual ~TotpService() = default;
    // A Base32 secret or an "otpauth://" link; fails when the secret cannot be used.
    virtual QCoro::Task<TotpResult> generate(QString secret) = 0;
};

class StubTotpService final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString) override { co_return TotpResult{"------", 0, 30}; }
};

class AutofillBridgeService {
public:
    virtual ~AutofillBridgeService() = default;
    // The origin of the browser's active tab, when its extension answers.
    virtual QCoro::Task<std::optional<QString>> activeTabOrigin(std::optional<QString> browser) = 0;
    virtual QCoro::Task<std::optional<QString>> enqueueAutofill(
        QString itemId, QString origin, std::optional<QString> field = {}) = 0;
};

class StubAutofillBridgeService final : public AutofillBridgeService {
public:
    QCoro::Task<std::optional<QString>> activeTabOrigin(std::optional<QString>) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> enqueueAutofill(QString, QString,
                                                        std::optional<QString> = {}) override {
        co_return std::nullopt;
    }
};

// The system AutoFill state; this system has no AutoFill provider, so it is never enabled.
class AutoFillService {
public:
    virtual ~AutoFillService() = default;
    virtual QCoro::Task<AutoFillState> state() { co_return AutoFillState{false}; }
    // Opens the system's AutoFill settings; true when the product is set up there afterwards.
    virtual QCoro::Task<bool> openSystemSettings() { co_return false; }
};

// The platform's reminder notifications. This base supports nothing and does nothing; start-up
// binds the platform notifier.
class ReminderNotifier {
public:
    using TapHandler = std::function<void(QString payload)>;
    virtual ~ReminderNotifier() = default;
    // An unsupported notifier counts as permitted and is never asked.
    virtual bool supported() const { return false; }
    virtual QCoro::Task<bool> hasPermission() { co_return false; }
    virtual QCoro::Task<bool> ensurePermission() { co_return false; }
    virtual QCoro::Task<void> sync(QList<VaultItem> items) {
        (void)items;
        co_return;
    }
    virtual void attachTapHandler(TapHandler handler) { (void)handler; }
};

// Bridge facts shared by the whole process.
class BridgeService {
public:
    static BridgeService& instance();
    bool initialized() const { return _initialized; }
    // Marks the bridge ready; a second call changes nothing.
    void init() { _initialized = true; }
    QCoro::Task<BridgeVersionInfo> versionInfo() { co_return BridgeVersionInfo{}; }

private:
    BridgeService() = default;
    bool _initialized = false;
};

}  // namespace tessaro
