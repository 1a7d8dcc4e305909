#pragma once

// The about box: the product's name and version, the update button (check, or install the update
// that is ready), the share poster, feedback and the support address.

#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/update_state.h"
#include "app_core/state/state.h"

class VeltoButton;

namespace tessaro::ui {

// The version of an update waiting for the user: only while one is available or ready to
// install, and only when its version is known.
std::optional<QString> pendingUpdateVersion(const UpdateState& state);
std::optional<QString> pendingUpdateVersion(state::ProviderContainer& ref);

class VeltoAboutDialog : public QWidget {
    Q_OBJECT
public:
    VeltoAboutDialog(state::ProviderContainer& ref, QString version, QWidget* parent = nullptr);

    // What the version line and the update button do now.
    QCoro::Task<void> versionTap();
    VeltoButton* updateButton() const { return _update; }

signals:
    void closeRequested();
    void feedbackRequested();

private:
    void refreshUpdate();
    QCoro::Task<void> checkForUpdates();
    void contactSupport();

    state::ProviderContainer& _ref;
    QString _version;
    VeltoButton* _update = nullptr;
};

// Shows the dialog with `version` over the window of `context`; completes when it closes.
QCoro::Task<void> showAboutDialog(QWidget* context, state::ProviderContainer& ref, QString version);
// Waits for the application version, then shows the dialog.
QCoro::Task<void> openAboutDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
