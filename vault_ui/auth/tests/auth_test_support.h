#pragma once

// What the tests of the onboarding and unlock pages share: a page shown in a test window with
// its own container, a biometric service standing in for the hardware this machine lacks, and
// a save dialog that answers with a chosen file.

#include <QTest>
#include <memory>
#include <optional>

#include "app_core/services/device_services.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/ui/frame_test_window.h"
#include "vault_ui/utils/save_file.h"

namespace tessaro::ui::testing {

using fakes::settle;

// Biometrics as a device with a sensor would answer; the test picks the answers.
class ScriptedBiometrics final : public BiometricService {
public:
    BiometricCapability capabilityAnswer{true, true, true};
    BiometricUnlockResult unlockAnswer = BiometricUnlockResult::canceled;
    bool enableAnswer = true;
    int unlockCalls = 0;
    int enableCalls = 0;

    QCoro::Task<BiometricCapability> capability() override { co_return capabilityAnswer; }
    QCoro::Task<bool> enable() override {
        ++enableCalls;
        co_return enableAnswer;
    }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed(std::optional<QString> = {}) override {
        ++unlockCalls;
        co_return unlockAnswer;
    }
    QCoro::Task<bool> verify(QString) override { co_return false; }
    QCoro::Task<void> cancelPendingPrompt() override { co_return; }
};

// The save dialog: answers `path` (none: cancelled) and records what it was asked.
class ChosenFile final : public FileSaveDialog {
public:
    std::optional<QString> path;
    QString suggestedName;
    QList<FileTypeGroup> groups;
    int asked = 0;
    QCoro::Task<std::optional<QString>> ask(QString suggested, QList<FileTypeGroup> g) override {
        ++asked;
        suggestedName = suggested;
        groups = g;
        co_return std::optional<QString>(path);
    }
};

// Puts `page` into the window and shows it.
template <class P>
P* showPage(fakes::FrameTestWindow& frame, P* page) {
    auto* layout = frame.window->layout();
    if (!layout)
        layout = new QVBoxLayout(frame.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    frame.show();
    settle();
    return page;
}

template <class W>
W* named(QWidget* root, const char* name) {
    return root->findChild<W*>(QString::fromLatin1(name));
}

inline void clickOn(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

inline void typeInto(VeltoInput* input, const QString& text) {
    ASSERT_NE(input, nullptr);
    input->editor()->setFocus();
    input->setText(QString());
    QTest::keyClicks(input->editor(), text);
    settle();
}

inline VeltoOverlay* topOverlay(QWidget* window) {
    const auto open = VeltoOverlay::openOverlays(window);
    return open.isEmpty() ? nullptr : open.last();
}

}  // namespace tessaro::ui::testing
