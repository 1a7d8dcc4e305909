#pragma once

// The dialogs the settings page opens that are built elsewhere: the about box and the share
// poster. Until they are, these bodies give the least that works: the about box names the
// product and its version, the poster dialog says what it is for.
//
//   co_await showAboutDialog(context, ref, version);
//   co_await showSharePosterDialog(context, ref);

#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/update_state.h"
#include "app_core/state/state.h"

namespace tessaro::ui {

// The version of an update waiting for the user: available or ready to install, with a
// version; otherwise none.
std::optional<QString> pendingUpdateVersion(const UpdateState& state);
std::optional<QString> pendingUpdateVersion(state::ProviderContainer& ref);

// Completes when the dialog is closed.
QCoro::Task<void> showAboutDialog(QWidget* context, state::ProviderContainer& ref, QString version);
QCoro::Task<void> showSharePosterDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
