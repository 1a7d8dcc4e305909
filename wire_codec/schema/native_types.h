#pragma once

// The native module: a socket request waiting for the user's decision, and
// one AI write applied from the inbox at unlock.

#include "wire_codec/schema/side.h"

namespace wire::schema {

template <class S>
struct CliConfirmRequest {
    uint64_t id = 0;
    Text<S> op;      // "read", "create", "edit", "delete", or another write's request type
    Text<S> detail;  // a sentence for the dialog
    WIRE_RECORD(CliConfirmRequest, id, op, detail)
};

template <class S>
struct AiInboxEntry {
    int64_t at = 0;  // queued at, ms
    Text<S> title;
    bool saved = false;
    Text<S> summary;
    WIRE_RECORD(AiInboxEntry, at, title, saved, summary)
};

}  // namespace wire::schema
