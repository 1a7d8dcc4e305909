#pragma once

// STAND-IN, to be replaced: what the coordinator shows after an unlock that belongs to a later
// screen: what's new (settings). Delete this file and its .cpp when that screen exists, and
// include its header.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "vault_ui/ai/ai_inbox_report.h"

namespace tessaro {

// The report of AI writes queued while locked is the AI screens' own.
using ui::AiInboxNoticeEntry;
using ui::showAiInboxReport;

// There is no built-in changelog yet: nothing to show.
QCoro::Task<void> maybeShowWhatsNew(QWidget* context, state::ProviderContainer& container);

}  // namespace tessaro
