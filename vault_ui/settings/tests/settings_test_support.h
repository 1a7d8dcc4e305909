#pragma once

// What the settings tests share: a page in a test window, the toast on screen, a biometric
// service that answers as the test says, and clicks on named controls.

#include <QTest>
#include <memory>

#include "app_core/services/device_services.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/ui/frame_test_window.h"

namespace tessaro::ui::testing {

using fakes::settle;

inline QString toastText(QWidget* window) {
    auto* body = ToastHost::of(window)->current();
    return body ? body->message() : QString();
}

inline std::optional<ToastTone> toastTone(QWidget* window) {
    auto* body = ToastHost::of(window)->current();
    if (!body)
        return std::nullopt;
    return body->options().tone;
}

inline void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

template <class W>
W* named(QWidget* root, const QString& name) {
    return root->findChild<W*>(name);
}

inline VeltoOverlay* topOverlay(QWidget* window) {
    const auto open = VeltoOverlay::openOverlays(window);
    return open.isEmpty() ? nullptr : open.last();
}

// Biometrics with a sensor, answering as told, counting its calls.
class ScriptedBiometrics final : public BiometricService {
public:
    BiometricCapability capabilityAnswer{true, true, false};
    bool enableAnswer = true;
    bool verifyAnswer = true;
    int enableCalls = 0;
    int disableCalls = 0;
    int verifyCalls = 0;

    QCoro::Task<BiometricCapability> capability() override { co_return capabilityAnswer; }
    QCoro::Task<bool> enable() override {
        ++enableCalls;
        if (enableAnswer)
            capabilityAnswer.enabledForVault = true;
        co_return enableAnswer;
    }
    QCoro::Task<void> disable() override {
        ++disableCalls;
        capabilityAnswer.enabledForVault = false;
        co_return;
    }
    QCoro::Task<BiometricUnlockResult> unlockDetailed(std::optional<QString> = {}) override {
        co_return BiometricUnlockResult::canceled;
    }
    QCoro::Task<bool> verify(QString) override {
        ++verifyCalls;
        co_return verifyAnswer;
    }
    QCoro::Task<void> cancelPendingPrompt() override { co_return; }
};

}  // namespace tessaro::ui::testing
