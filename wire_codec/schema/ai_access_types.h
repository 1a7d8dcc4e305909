#pragma once

// One read or use of an item by an AI client or the command line.

#include "wire_codec/schema/side.h"

namespace wire::schema {

template <class S>
struct AiAccessEntryDto {
    int64_t at = 0;  // ms
    Text<S> client;  // the client's name as it identified itself
    Text<S> itemId;
    Text<S> action;                // what was done, for example "project_get"
    std::optional<Text<S>> field;  // "password", "username", "totp"; absent: the whole item
    std::optional<Text<S>> detail;
    WIRE_RECORD(AiAccessEntryDto, at, client, itemId, action, field, detail)
};

}  // namespace wire::schema
