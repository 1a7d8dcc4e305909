#pragma once

// The core's AI access module: the log of items read by AI clients and the
// command line.

#include <QCoro/QCoroTask>
#include <QList>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace ai_access {

// Every kept entry, newest first.
QCoro::Task<QList<bridge::AiAccessEntryDto>> aiAccessList();

}  // namespace ai_access
