/*
 * Gives widget tests a real window and services that answer from memory. A test builds a
 * `UiWindow`, hands its widget to the code it checks and calls `settle()` before looking, so that
 * queued events have run. The service classes take their answers from public fields set beforehand
 * and note their calls in others. Only the clipboard can be told to answer late; the other
 * coroutines finish without suspending.
 */
#pragma once

// What the widget tests of the UI utilities share: a shown window in a language and theme, a
// memory clipboard, a fake biometric service and a scripted password check.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotimer.h>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/device_services.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/ui/settle.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/biometric_guard.h"

namespace tessaro::ui::testing {

// Where the tests leave pictures for a person to look at: <build>/ui_utils_shots.
inline QString shotsFolder() {
    // With the variable at `/b/bin` the result is `/b/ui_utils_shots`, as `absolutePath` resolves
    // the `..`; without it the folder lies under the current directory.
    const QByteArray bin = qgetenv("TESSARO_BIN_DIR");
    const QString folder =
        (bin.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(bin) + "/..") +
        QStringLiteral("/ui_utils_shots");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

using fakes::settle;

struct UiWindow {
    // Owns the window, and through it every child, so widgets found in it must not be used after
    // the `UiWindow` is gone.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit UiWindow(AppLocale locale = AppLocale::en, VeltoTheme theme = VeltoTheme::light(),
                      QSize size = {720, 560}) {
        // Without animations a single `settle()` reaches the final layout. The switch is static,
        // and nothing here turns it on again.
        VeltoMotion::setEnabled(false);
        // Language and theme go in before `show()`, so the first layout and paint already use
        // them.
        installAppLocalizations(window.get(), locale);
        VeltoEnvironment::install(window.get())->setTheme(theme);
        window->setAutoFillBackground(true);
        window->resize(size);
        window->show();
        settle();
    }
    QWidget* get() const { return window.get(); }
    // The last open overlay counts as the top one; null when none is open.
    VeltoOverlay* topOverlay() const {
        const auto open = VeltoOverlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : open.last();
    }
    template <class W>
    W* find(const char* name) const {
        // Searches the whole tree below the window by object name; null when nothing matches both
        // name and type.
        return window->findChild<W*>(QString::fromLatin1(name));
    }
};

// Clicks the centre of a widget.
inline void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

class MemoryClipboard final : public ClipboardAdapter {
public:
    // While `slow` is set, `value` and `writes` keep their old content until the event loop has
    // run. `expires` is only noted: this clipboard never clears itself, so clearing has to come
    // from the service.
    QCoro::Task<void> setText(QString text, bool concealed, std::optional<int> expires) override {
        if (slow) {
            // Answers on a later turn of the event loop, as the host or X would.
            QTimer later;
            later.setSingleShot(true);
            later.start(0);
            co_await later;
        }
        value = text;
        writes.push_back({text, concealed, expires});
        co_return;
    }
    QCoro::Task<std::optional<QString>> getText() override {
        co_return std::optional<QString>(value);  // a copy: co_return moves
    }
    struct Write {
        QString text;
        bool concealed;
        std::optional<int> expires;
    };
    // Unset until the first copy, unlike a cleared clipboard, which holds an empty text.
    std::optional<QString> value;
    std::vector<Write> writes;
    bool slow = false;
};

class FakeBiometrics final : public BiometricService {
public:
    BiometricCapability capabilityValue;
    bool verifyAnswer = false;
    bool enableAnswer = false;
    bool capabilityFails = false;
    QStringList verifyReasons;
    int enableCalls = 0;
    int capabilityCalls = 0;

    // The call is counted before the failure, so failed queries show in `capabilityCalls` too. The
    // exception reaches the caller when it awaits the task.
    QCoro::Task<BiometricCapability> capability() override {
        ++capabilityCalls;
        if (capabilityFails)
            throw std::runtime_error("biometric hardware query broke");
        co_return BiometricCapability(capabilityValue);
    }
    QCoro::Task<bool> enable() override {
        ++enableCalls;
        co_return bool(enableAnswer);
    }
    QCoro::Task<void> disable() override { co_return; }
    // Always refuses; the answers that a test can choose are those of `verify`, `enable` and
    // `capability`.
    QCoro::Task<BiometricUnlockResult> unlockDetailed(std::optional<QString>) override {
        co_return BiometricUnlockResult::failed;
    }
    QCoro::Task<bool> verify(QString reason) override {
        verifyReasons << reason;
        co_return bool(verifyAnswer);
    }
    QCoro::Task<void> cancelPendingPrompt() override { co_return; }
};

// Accepts exactly one password; records what it was asked.
class ScriptedVerifier final : public MasterPasswordVerifier {
public:
    explicit ScriptedVerifier(QString accepted) : _accepted(std::move(accepted)) {}
    QStringList asked;
    bool fails = false;
    QCoro::Task<bool> verify(QString masterPassword) override {
        // Noted before the failure, so `asked` also holds the attempts that threw.
        asked << masterPassword;
        if (fails)
            throw std::runtime_error("FfiError.notFound()");
        co_return masterPassword == _accepted;
    }

private:
    QString _accepted;
};

}  // namespace tessaro::ui::testing
