#pragma once

#include <string_view>

#include "socket_protocol/reply_types.h"
#include "socket_protocol/result.h"

namespace ipc {

// Reads one reply frame body strictly: members in any order, unknown members
// skipped, duplicates refused, required/optional/default rules per record,
// the array form of every record, only whitespace after the envelope. A
// failure is the reader's message followed by " at line L column C".
// Instantiated for every reply type.
template <class T>
Result<EnvelopeOut<T>> parse_envelope(std::string_view body);

// One record on its own (the whole text must be that record).
template <class T>
Result<T> parse_record(std::string_view text);

}  // namespace ipc
