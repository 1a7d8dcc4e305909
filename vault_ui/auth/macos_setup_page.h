#pragma once

// The set-up checklist at the end of the first run ("/welcome/macos-setup"): the steps that wire
// Tessaro into this desktop, each with whether it is done and the one action that does it:
// biometric unlock (the fingerprint reader), the browsers' local channel (the native-messaging
// manifests the command-line tool writes), launch at login (the XDG autostart entry the host
// keeps) and, optionally, an AI assistant. "Enter my vault" leaves with any step still open.
//
//   SetupChecklist list = setupChecklist(capability, launchAtLogin, statuses, aiConfigured);
//   auto* page = new MacosSetupPage(container, /*firstRun=*/true, parent);

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/setup_models.h"
#include "app_core/state/state.h"

class VeltoButton;

namespace tessaro::ui {

class AppLocalizations;

// What the steps show, from the states the page watches.
struct SetupChecklist {
    bool touchIdDone = false;
    // The browsers that are installed and take a native-messaging manifest, in detection order.
    QList<BrowserStatus> browsers;
    bool extensionDone = false;
    // None: the host has not answered or cannot launch at login; the step is left out.
    std::optional<bool> launchAtLogin;
    bool aiConfigured = false;
    bool allSet = false;
    // The browsers' names joined by " / ".
    QString browserNames() const;
};

SetupChecklist setupChecklist(const std::optional<BiometricCapability>& capability,
                              std::optional<bool> launchAtLogin,
                              const std::optional<QList<BrowserStatus>>& statuses,
                              bool aiConfigured);

// Turns biometric unlock on with its toasts (not enrolled, enabled, could not enable, or the
// failure's sentence); answers true when it was turned on and `page` is still there.
QCoro::Task<bool> enableBiometricUnlock(QPointer<QWidget> page, state::ProviderContainer& ref);

class SetupStepRow;

class MacosSetupPage : public QWidget {
    Q_OBJECT
public:
    MacosSetupPage(state::ProviderContainer& ref, bool firstRun, QWidget* parent = nullptr);
    MacosSetupPage(state::ProviderContainer& ref, QWidget* parent = nullptr)
        : MacosSetupPage(ref, true, parent) {}

    bool firstRun() const { return _firstRun; }
    SetupChecklist checklist() const;

    QCoro::Task<void> enableTouchId();
    QCoro::Task<void> setUpBrowserChannel();
    void toggleLaunchAtLogin();
    void openAiPage();
    void finishFirstRun();

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void build(const AppLocalizations& l10n);
    // The settings sub-page: the back bar, the text, "All set" when it is, then the steps.
    void buildSettingsForm(const QString& intro, QWidget* steps);
    void refresh();
    void refreshOnResume();

    state::ProviderContainer& _ref;
    bool _firstRun;
    bool _biometricBusy = false;
    bool _extensionBusy = false;
    bool _aiPageOpen = false;
    SetupStepRow* _touchId = nullptr;
    SetupStepRow* _extension = nullptr;
    SetupStepRow* _launch = nullptr;
    SetupStepRow* _ai = nullptr;
    QList<QWidget*> _dividers;
    QWidget* _allSet = nullptr;
    bool _builtChinese = false;
    bool _rebuildPending = false;
};

}  // namespace tessaro::ui
