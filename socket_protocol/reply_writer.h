#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "socket_protocol/reply_types.h"

// The server's direction: reply records and envelopes as JSON, members in
// declaration order, absent optional members as null.
namespace ipc {

template <class T>
nlohmann::ordered_json to_json(const T& record);

// A compact envelope body. `data` and `error` are written only when present.
template <class T>
std::string serialize_envelope(const EnvelopeOut<T>& envelope);

// {"id":...,"ok":false,"error":...}: the body of every failure reply.
std::string serialize_error_envelope(const std::optional<std::string>& id,
                                     const std::string& error);

// The compact text of a list reply: the bytes compact(to_json(reply)) gives,
// written without the JSON tree.
std::string serialize_list_reply(const CliListReply& reply);

// The same text written row by row, each row as it is given: a list of
// every item of a big vault needs no record per row, only the text.
class ListReplyWriter {
public:
    // Room for about `rows` rows at once.
    explicit ListReplyWriter(std::size_t rows = 0);
    void add(const CliItemSummary& row);
    std::size_t rows() const { return _rows; }
    // The text, its count the number of rows added.
    std::string finish() &&;

private:
    std::string _text;
    std::size_t _rows = 0;
};

// {"id":...,"ok":true,"data":DATA} around data that is compact JSON text
// already; the same bytes as the envelope written from a tree. The envelope
// is built in `data`'s own buffer (serialize_list_reply leaves room for it),
// so a long reply is not copied again.
std::string serialize_ok_envelope(const std::optional<std::string>& id, std::string data);

// Compact JSON text as the socket carries it (invalid UTF-8 replaced, never thrown).
std::string compact(const nlohmann::ordered_json& value);

}  // namespace ipc
