#pragma once

// The dialog of the phone approvals this computer sent, for the AI assistants page (revoking
// every item's AI access and the records shown come from the AI center, vault_ui/ai).

#include <QList>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "vault_ui/ai/ai_center_page.h"

class VeltoOverlay;

namespace tessaro::ui {

// The log of the phone approvals this computer sent.
VeltoOverlay* openRemoteApprovalLogDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
