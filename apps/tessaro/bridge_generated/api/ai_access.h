#pragma once

// The core's AI access module: the log of items read by AI clients and the
// command line.

#include <QList>
#include <cstdint>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_AI_ACCESS_CALLS(X)                                                    \
    /* Every kept entry, newest first (the limit 0: no limit). */                     \
    X(ai_access, aiAccessList, aiAccessAiAccessList, QList<bridge::AiAccessEntryDto>, \
      FIXED(uint32_t, 0))

TESSARO_AI_ACCESS_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
