#pragma once

// STAND-IN, to be replaced: the dialog that opens a shared item (.tqshare and its key) belongs to
// item sharing and is built beside the share dialog (vault_ui/items). Until it is there, the
// row says that it cannot open one yet. Delete this file and its .cpp then, and call the dialog.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro::ui {

QCoro::Task<void> showShareOpenDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
