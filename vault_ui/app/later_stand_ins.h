#pragma once

// STAND-IN, to be replaced: what the coordinator shows after an unlock that belongs to a later
// screen: the report of AI writes queued while locked (AI access).
// Delete this file and its .cpp when those screens exist, and include theirs.

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro {

struct AiInboxNoticeEntry {
    QString title;
    bool success = false;
    QString detail;
};

// A plain dialog listing each write; completes when it is closed.
QCoro::Task<void> showAiInboxReport(QWidget* context, QList<AiInboxNoticeEntry> entries);

}  // namespace tessaro
