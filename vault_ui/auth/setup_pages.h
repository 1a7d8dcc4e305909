#pragma once

// Two invitations of the first-run flow, once the vault exists and is unlocked:
//   EnableBiometricPage ("/welcome/biometric"): turn on biometric unlock, or skip; both end the
//       onboarding at the set-up checklist "/welcome/macos-setup".
//   EnableAutofillPage ("/welcome/autofill"): open the system's AutoFill settings; finishes by
//       itself when the application comes back with AutoFill enabled, or skips to "/".

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoButton;

namespace tessaro::ui {

class EnableBiometricPage : public QWidget {
    Q_OBJECT
public:
    EnableBiometricPage(state::ProviderContainer& ref, QWidget* parent = nullptr);
    bool isBusy() const { return _busy; }
    QCoro::Task<void> enable();
    void finish();

private:
    void setBusy(bool busy);
    state::ProviderContainer& _ref;
    bool _busy = false;
    VeltoButton* _primary = nullptr;
    VeltoButton* _skip = nullptr;
};

class EnableAutofillPage : public QWidget {
    Q_OBJECT
public:
    EnableAutofillPage(state::ProviderContainer& ref, QWidget* parent = nullptr);
    bool isBusy() const { return _busy; }
    QCoro::Task<void> openSettings();
    QCoro::Task<void> checkEnabledAndFinish();
    void finish();

private:
    void setBusy(bool busy);
    state::ProviderContainer& _ref;
    bool _busy = false;
    VeltoButton* _primary = nullptr;
    VeltoButton* _skip = nullptr;
};

}  // namespace tessaro::ui
