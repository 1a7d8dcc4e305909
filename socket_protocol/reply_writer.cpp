/*
 * Turns reply records into JSON text by two routes that must give the same bytes. One builds an
 * ordered tree through the write_value overloads and dumps it with compact(); the other,
 * append_compact, writes text directly and serves the list replies. Both walk a record with
 * wire::for_each_field, which settles member names and order for the two of them. ListReplyWriter
 * keeps one open text between its constructor, add and finish, and serialize_ok_envelope wraps
 * finished text without parsing it.
 */
#include "socket_protocol/reply_writer.h"

#include <algorithm>
#include <type_traits>

#include "base/utf8.h"
#include "socket_protocol/json_text.h"
#include "socket_protocol/record_spec.h"

namespace ipc {
namespace {

using ordered = nlohmann::ordered_json;

// Declared ahead because the overloads call one another on nested types, such as a list of records
// holding optional texts, and ordinary lookup in a template body sees only earlier declarations.
template <class T>
ordered write_value(const T& value);
template <class U>
ordered write_value(const std::optional<U>& value);
template <class U>
ordered write_value(const std::vector<U>& values);
template <class T>
requires wire::IsRecord<T> ordered write_value(const T& record);

template <class T>
ordered write_value(const T& value) {
    return ordered(value);
}

template <class U>
ordered write_value(const std::optional<U>& value) {
    return value ? write_value(*value) : ordered(nullptr);
}

template <class U>
ordered write_value(const std::vector<U>& values) {
    ordered out = ordered::array();
    for (const auto& v : values)
        out.push_back(write_value(v));
    return out;
}

template <class T>
requires wire::IsRecord<T> ordered write_value(const T& record) {
    ordered out = ordered::object();
    // An ordered object keeps insertion order, so the order of this walk is the order of the
    // output.
    wire::for_each_field<T>([&](const auto& f, std::size_t) {
        out[std::string(f.name)] = write_value(record.*(f.member));
    });
    return out;
}

// Straight to text, the same bytes as compact(write_value(...)) but without
// a tree of the whole record first (a list of every item of a big vault
// would be several times its text). Texts, booleans, integers, optionals,
// lists and records; no member of a list reply is anything else.
void append_compact(std::string& out, const std::string& text) {
    if (base::isValidUtf8(text)) {
        append_json_string(out, text);
    } else {
        out += compact(ordered(text));  // the writer's replacement of bad bytes
    }
}
// Must stay a separate overload: bool is an integral type too, and the template below would write
// true as 1.
void append_compact(std::string& out, bool value) {
    out += value ? "true" : "false";
}
template <class I>
requires std::is_integral_v<I>
void append_compact(std::string& out, I value) {
    out += std::to_string(value);
}
template <class U>
void append_compact(std::string& out, const std::optional<U>& value);
template <class U>
void append_compact(std::string& out, const std::vector<U>& values);
template <class T>
requires wire::IsRecord<T>
void append_compact(std::string& out, const T& record);

template <class U>
void append_compact(std::string& out, const std::optional<U>& value) {
    // An absent value is still written, as null, so that the text matches what write_value gives.
    if (value)
        append_compact(out, *value);
    else
        out += "null";
}

template <class U>
void append_compact(std::string& out, const std::vector<U>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        append_compact(out, values[i]);
    }
    out += ']';
}

template <class T>
requires wire::IsRecord<T>
void append_compact(std::string& out, const T& record) {
    out += '{';
    wire::for_each_field<T>([&](const auto& f, std::size_t i) {
        if (i)
            out += ',';
        append_json_string(out, f.name);
        out += ':';
        append_compact(out, record.*(f.member));
    });
    out += '}';
}

// Room for a row: member names, quotes and a little escaping on top of its
// texts.
std::size_t row_room(const CliItemSummary& row) {
    // An estimate, not a limit: the string still grows if escaping needs more. The 3 per text
    // covers two quotes and a comma. With id, title and kind of 4, 6 and 5 bytes, no username and
    // one 18-byte address, it gives 128 + 15 + 21 = 164.
    std::size_t size = 128 + row.id.size() + row.title.size() + row.kind.size() +
                       (row.username ? row.username->size() : 0);
    for (const auto* texts : {&row.urls, &row.tags}) {
        for (const std::string& text : *texts)
            size += 3 + text.size();
    }
    return size;
}

}  // namespace

ListReplyWriter::ListReplyWriter(std::size_t rows) {
    // A row of a generated vault takes about 180 bytes: most lists never
    // grow (and copy) their text.
    _text.reserve(32 + rows * 192);
    _text += "{\"items\":[";
}

void ListReplyWriter::add(const CliItemSummary& row) {
    // The old count is tested, so the first row gets no comma and each later one does.
    if (_rows++)
        _text += ',';
    // At least doubling keeps a long list from being copied at every row. With capacity 1000, size
    // 900 and a row needing 164, it reserves max(2000, 1064) = 2000.
    if (_text.capacity() - _text.size() < row_room(row))
        _text.reserve(std::max(_text.capacity() * 2, _text.size() + row_room(row)));
    append_compact(_text, row);
}

std::string ListReplyWriter::finish() && {
    _text += "],\"count\":";
    // Narrowed to the 32-bit type that CliListReply::count has.
    _text += std::to_string(static_cast<std::uint32_t>(_rows));
    _text += '}';
    // The buffer is moved out, so the writer must not be used after this.
    return std::move(_text);
}

std::string serialize_list_reply(const CliListReply& reply) {
    // Room for the whole text at once: a long list is never copied as it grows.
    std::size_t size = 32;
    for (const CliItemSummary& row : reply.items)
        size += row_room(row);
    std::string out;
    // The extra eighth is slack for escaping and for the envelope put around the text later: a
    // size of 800 reserves 900.
    out.reserve(size + size / 8);
    // The count written is reply.count as the caller set it, not items.size().
    append_compact(out, reply);
    return out;
}

std::string serialize_ok_envelope(const std::optional<std::string>& id, std::string data) {
    std::string head = "{";
    if (id) {
        head += "\"id\":";
        append_compact(head, *id);
        head += ',';
    }
    head += "\"ok\":true,\"data\":";
    // Reserving for the head and the closing brace together means at most one reallocation. The
    // data goes in verbatim, so it must be one complete JSON value.
    data.reserve(data.size() + head.size() + 1);
    data.insert(0, head);
    data += '}';
    return data;
}

std::string compact(const nlohmann::ordered_json& value) {
    // An indent of -1 puts everything on one line, and the false leaves non-ASCII characters
    // unescaped.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

template <class T>
nlohmann::ordered_json to_json(const T& record) {
    return write_value(record);
}

template <class T>
std::string serialize_envelope(const EnvelopeOut<T>& envelope) {
    ordered out = ordered::object();
    // An absent id is left out entirely, unlike an absent optional inside a record, which becomes
    // null.
    if (envelope.id)
        out["id"] = *envelope.id;
    out["ok"] = envelope.ok;
    if (envelope.data)
        out["data"] = write_value(*envelope.data);
    if (envelope.error)
        out["error"] = *envelope.error;
    return compact(out);
}

std::string serialize_error_envelope(const std::optional<std::string>& id,
                                     const std::string& error) {
    ordered out = ordered::object();
    if (id)
        out["id"] = *id;
    out["ok"] = false;
    out["error"] = error;
    return compact(out);
}

nlohmann::json CliItemSummary::serialize(const std::vector<CliItemSummary>& items) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : items) {
        // The braces become an object, not an array, because every element is a pair that starts
        // with a string.
        out.push_back({{"id", item.id},
                       {"title", item.title},
                       {"kind", item.kind},
                       {"username", item.username ? nlohmann::json(*item.username) : nullptr},
                       {"urls", item.urls},
                       {"updated_at", item.updated_at},
                       {"tags", item.tags},
                       {"ai_readable", item.ai_readable}});
    }
    return out;
}

std::string CliItemDetail::to_pretty_json(const CliItemDetail& detail) {
    return to_json(detail).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The template bodies are visible only here, so a record type outside the list compiles elsewhere
// but fails to link.
#define TESSARO_REPLY_TYPE(T)                             \
    template nlohmann::ordered_json to_json<T>(const T&); \
    template std::string serialize_envelope<T>(const EnvelopeOut<T>&);
TESSARO_REPLY_RECORD_TYPES(TESSARO_REPLY_TYPE)
#undef TESSARO_REPLY_TYPE

}  // namespace ipc
