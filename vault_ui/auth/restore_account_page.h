#pragma once

// "/restore": this device has an account record but no usable vault data. Restore from sync,
// create a new vault with the account's master password, or erase and start over; the account
// fingerprint lets the user compare with another device.

#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoButton;
class VeltoTextLink;
class VeltoLabel;

namespace tessaro::ui {

class RestoreAccountPage : public QWidget {
    Q_OBJECT
public:
    RestoreAccountPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    std::optional<QString> fingerprint() const { return _fingerprint; }
    bool isBusy() const { return _busy; }
    QCoro::Task<void> erase();

private:
    QCoro::Task<void> loadFingerprint();
    void setBusy(bool busy);

    state::ProviderContainer& _ref;
    std::optional<QString> _fingerprint;
    bool _busy = false;
    QWidget* _pill = nullptr;
    VeltoLabel* _pillText = nullptr;
    VeltoButton* _restore = nullptr;
    VeltoButton* _create = nullptr;
    VeltoTextLink* _eraseLink = nullptr;
};

}  // namespace tessaro::ui
