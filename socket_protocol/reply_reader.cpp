/*
 * Turns a reply body into typed records by recursive descent: parse_record starts a Reader on the
 * text, and the read_value overload chosen by each member's type consumes exactly one value.
 * Records go through their field tables, in visit_object or visit_array, which call read_value
 * again for the members. Item lists meant for output skip the record vector and are turned row by
 * row into pretty JSON or into a packed text table. Errors travel as exceptions up to
 * parse_record, which makes them a failed Result.
 */
#include "socket_protocol/reply_reader.h"

#include <bitset>
#include <charconv>
#include <limits>
#include <tuple>
#include <utility>

#include "socket_protocol/json_reader.h"
#include "socket_protocol/json_text.h"
#include "socket_protocol/record_spec.h"

namespace ipc {
namespace {

// A text of a list row read to be printed again: its bytes in the reply when
// it holds no escape (printed as they are, since the writer would escape
// none of them), else decoded (and printed escaped).
struct RowText {
    // A view into the reply text, so it may be used only while that text is alive.
    std::string_view raw;
    std::string decoded;
    // Tells which of the two texts counts; append_text and text_of look at the other one under no
    // circumstances.
    bool escaped = false;
};

// A CliItemSummary whose texts are RowTexts: the same members, read by the
// same rules.
struct RowOfTexts {
    RowText id;
    RowText title;
    RowText kind;
    std::optional<RowText> username;
    std::vector<RowText> urls;
    std::int64_t updated_at = 0;
    std::vector<RowText> tags;
    bool ai_readable = false;
};

}  // namespace

namespace wire {
template <>
struct Record<RowOfTexts> {
    // Borrowed so that error messages name the same struct whichever of the two types is being
    // read.
    static constexpr std::string_view name = Record<CliItemSummary>::name;
    static constexpr auto fields() {
        using T = RowOfTexts;
        return std::make_tuple(
            Field{"id", &T::id, P::Required}, Field{"title", &T::title, P::Required},
            Field{"kind", &T::kind, P::Required}, Field{"username", &T::username, P::Optional},
            Field{"urls", &T::urls, P::Required}, Field{"updated_at", &T::updated_at, P::Required},
            Field{"tags", &T::tags, P::Default}, Field{"ai_readable", &T::ai_readable, P::Default});
    }
};
}  // namespace wire

namespace {

// The two tables must agree member for member.
constexpr bool same_fields() {
    // Order counts as well as names, since the array form is read by position. Only name and
    // presence are compared, not the member types.
    constexpr auto a = wire::Record<CliItemSummary>::fields();
    constexpr auto b = wire::Record<RowOfTexts>::fields();
    bool same = std::tuple_size_v<decltype(a)> == std::tuple_size_v<decltype(b)>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((same = same && std::get<I>(a).name == std::get<I>(b).name &&
                 std::get<I>(a).presence == std::get<I>(b).presence),
         ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(a)>>());
    return same;
}
static_assert(same_fields());

using json::Number;
using json::Reader;

// Every overload is declared first: the templates below call each other.
void read_value(Reader& r, std::string& out);
void read_value(Reader& r, RowText& out);
void read_value(Reader& r, bool& out);
void read_value(Reader& r, std::uint32_t& out);
void read_value(Reader& r, std::int64_t& out);
void read_value(Reader& r, double& out);
void read_value(Reader& r, nlohmann::json& out);
template <class U>
void read_value(Reader& r, std::optional<U>& out);
template <class U>
void read_value(Reader& r, std::vector<U>& out);
// A plain function wins over the template above for a vector of strings, so declaring it here
// decides which one the record templates call.
void read_value(Reader& r, std::vector<std::string>& out);
void read_value(Reader& r, PrettyItemRows& out);
void read_value(Reader& r, ItemTableRows& out);
template <class T>
requires wire::IsRecord<T>
void read_value(Reader& r, T& out);

// Skips blanks and returns the first character of the value without consuming it. Callers
// dereference the result unchecked, so peek_error must not return when the input has ended.
std::optional<unsigned char> value_start(Reader& r) {
    const auto c = r.skip_whitespace();
    if (!c)
        r.peek_error("EOF while parsing a value");
    return c;
}

void read_value(Reader& r, std::string& out) {
    if (*value_start(r) != '"')
        r.invalid_type("a string");
    r.eat();
    r.parse_string_into(out);
}

void read_value(Reader& r, RowText& out) {
    if (*value_start(r) != '"')
        r.invalid_type("a string");
    r.eat();
    out.escaped = r.parse_string_view(out.raw, out.decoded);
}

void read_value(Reader& r, bool& out) {
    const unsigned char c = *value_start(r);
    if (c == 't') {
        r.eat();
        // The first letter has been eaten already, so only the rest of the word is checked.
        r.parse_ident("rue");
        out = true;
    } else if (c == 'f') {
        r.eat();
        r.parse_ident("alse");
        out = false;
    } else {
        r.invalid_type("a boolean");
    }
}

// Eats a minus sign and passes the sign on as the flag (false for negative); a first digit is left
// in place for parse_number. Anything else is a type error naming `expected`.
Number read_number(Reader& r, std::string_view expected) {
    const unsigned char c = *value_start(r);
    if (c == '-') {
        r.eat();
        return r.parse_number(false);
    }
    if (c >= '0' && c <= '9')
        return r.parse_number(true);
    r.invalid_type(expected);
}

// For a number of the right kind that does not fit; wrong_type below is for one of the wrong kind,
// a float where an integer is due.
[[noreturn]] void out_of_range(Reader& r, const Number& n, std::string_view expected) {
    r.error("invalid value: " + n.describe() + ", expected " + std::string(expected));
}

[[noreturn]] void wrong_type(Reader& r, const Number& n, std::string_view expected) {
    r.error("invalid type: " + n.describe() + ", expected " + std::string(expected));
}

void read_value(Reader& r, std::uint32_t& out) {
    const Number n = read_number(r, "u32");
    if (n.kind == Number::Kind::Float)
        wrong_type(r, n, "u32");
    // The kind is tested first so that n.u is looked at only for an unsigned number. 4294967295
    // passes, 4294967296 is out of range.
    if (n.kind == Number::Kind::Signed || n.u > std::numeric_limits<std::uint32_t>::max()) {
        out_of_range(r, n, "u32");
    }
    out = static_cast<std::uint32_t>(n.u);
}

void read_value(Reader& r, std::int64_t& out) {
    const Number n = read_number(r, "i64");
    if (n.kind == Number::Kind::Float)
        wrong_type(r, n, "i64");
    if (n.kind == Number::Kind::Signed) {
        out = n.i;
        return;
    }
    // The limit is cast so that both sides compare as unsigned: 9223372036854775807 passes and one
    // more is refused, before the cast below could change its value.
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out_of_range(r, n, "i64");
    }
    out = static_cast<std::int64_t>(n.u);
}

void read_value(Reader& r, double& out) {
    const Number n = read_number(r, "f64");
    switch (n.kind) {
        case Number::Kind::Unsigned:
            // Integers are accepted for a double; above 2^53 they may be rounded, so
            // 9007199254740993 becomes 9007199254740992.
            out = static_cast<double>(n.u);
            break;
        case Number::Kind::Signed:
            out = static_cast<double>(n.i);
            break;
        case Number::Kind::Float:
            out = n.f;
            break;
    }
}

void read_value(Reader& r, nlohmann::json& out) {
    out = r.parse_value();
}

template <class U>
void read_value(Reader& r, std::optional<U>& out) {
    // A leading n can only be null here, so "nul" fails in parse_ident. At the end of the input
    // the comparison is false and the inner read_value reports the error.
    if (r.skip_whitespace() == 'n') {
        r.eat();
        r.parse_ident("ull");
        out.reset();
        return;
    }
    U value{};
    read_value(r, value);
    out = std::move(value);
}

template <class U>
void read_value(Reader& r, std::vector<U>& out) {
    if (*value_start(r) != '[')
        r.invalid_type("a sequence");
    r.enter_nested();
    r.eat();
    out.clear();
    bool first = true;
    while (r.next_element(first)) {
        // A fresh value for each element, so that members absent from one record do not keep what
        // the previous one had.
        U value{};
        read_value(r, value);
        out.push_back(std::move(value));
    }
    r.leave_nested();
    // end_array hands its error back instead of throwing it, because the record reader has to
    // weigh it against an error of its own.
    if (auto e = r.end_array())
        throw *e;
}

// As above; the strings already there are overwritten in place.
void read_value(Reader& r, std::vector<std::string>& out) {
    if (*value_start(r) != '[')
        r.invalid_type("a sequence");
    r.enter_nested();
    r.eat();
    // Counts the strings read so far; slots below out.size() are reused and resize drops the
    // leftovers. With three old strings and two new ones, the third goes.
    std::size_t n = 0;
    bool first = true;
    while (r.next_element(first)) {
        if (n == out.size())
            out.emplace_back();
        read_value(r, out[n]);
        ++n;
    }
    out.resize(n);
    r.leave_nested();
    if (auto e = r.end_array())
        throw *e;
}

void append_text(std::string& out, const RowText& text) {
    if (text.escaped) {
        append_json_string(out, text.decoded);
    } else {
        // raw excludes the quotes, so they are put back here.
        out += '"';
        out += text.raw;
        out += '"';
    }
}

// Elements are indented for a list that is a member of a row: six blanks before each text, four
// before the closing bracket.
void append_pretty_texts(std::string& out, const std::vector<RowText>& texts) {
    if (texts.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += i ? ",\n      " : "\n      ";
        append_text(out, texts[i]);
    }
    out += "\n    ]";
}

// Writes the members in this fixed order, whatever order the reply had them in. A missing username
// and a null one both print as null.
void append_pretty_row(std::string& out, const RowOfTexts& row) {
    out += "  {\n    \"id\": ";
    append_text(out, row.id);
    out += ",\n    \"title\": ";
    append_text(out, row.title);
    out += ",\n    \"kind\": ";
    append_text(out, row.kind);
    out += ",\n    \"username\": ";
    if (row.username)
        append_text(out, *row.username);
    else
        out += "null";
    out += ",\n    \"urls\": ";
    append_pretty_texts(out, row.urls);
    out += ",\n    \"updated_at\": ";
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, row.updated_at).ptr;
    out.append(digits, end);
    out += ",\n    \"tags\": ";
    append_pretty_texts(out, row.tags);
    out += ",\n    \"ai_readable\": ";
    out += row.ai_readable ? "true" : "false";
    out += "\n  }";
}

// The rows of a list, each read into one reused record (reset to what an
// absent member gives) and written out at once. Texts without escapes are
// copied from the reply as they are, never decoded and escaped again.
void read_value(Reader& r, PrettyItemRows& out) {
    if (*value_start(r) != '[')
        r.invalid_type("a sequence");
    r.enter_nested();
    r.eat();
    out.text.clear();
    // The pretty form is about a third longer than the compact one: room
    // for it at once instead of growing (and copying) step by step.
    out.text.reserve(r.input_size() + r.input_size() / 2);
    out.rows = 0;
    RowOfTexts row;
    bool first = true;
    while (r.next_element(first)) {
        // `urls` is required, so it is always read again.
        row.username.reset();
        row.tags.clear();
        row.ai_readable = false;
        read_value(r, row);
        // The opening bracket is written with the first row, so an empty list has nothing before
        // the "[]" added after the loop.
        out.text += out.rows ? ",\n" : "[\n";
        append_pretty_row(out.text, row);
        ++out.rows;
    }
    out.text += out.rows ? "\n]" : "[]";
    r.leave_nested();
    if (auto e = r.end_array())
        throw *e;
}

// The view points into the row or the reply, so it must be used before the row is read again;
// ItemTableRows::add copies it at once.
std::string_view text_of(const RowText& text) {
    return text.escaped ? std::string_view(text.decoded) : text.raw;
}

// The rows of a list as the table needs them, each read into one reused
// record as above.
void read_value(Reader& r, ItemTableRows& out) {
    if (*value_start(r) != '[')
        r.invalid_type("a sequence");
    r.enter_nested();
    r.eat();
    out.clear();
    // Rows of a generated vault take about 180 bytes of which the table keeps
    // a third or so.
    out.reserve(r.input_size() / 160, r.input_size() / 2);
    RowOfTexts row;
    bool first = true;
    while (r.next_element(first)) {
        row.username.reset();
        row.tags.clear();
        row.ai_readable = false;
        read_value(r, row);
        // Only the first url goes into the table; a row without urls gets none, which is kept
        // apart from an empty url.
        out.add(text_of(row.kind), text_of(row.title),
                row.username ? std::optional(text_of(*row.username)) : std::nullopt,
                row.urls.empty() ? std::nullopt : std::optional(text_of(row.urls.front())));
    }
    r.leave_nested();
    if (auto e = r.end_array())
        throw *e;
}

}  // namespace

// Rows lie end to end in _texts, and each stores only where its texts end, so a row starts where
// the one before it ended. "login", "Mail", no username and "a.b" as the first row give the ends
// 5, 9, 9 and 12, and the next row starts at 12. `i` must be below the number of rows, and the
// views last only until the table is changed.
ItemTableRows::Row ItemTableRows::operator[](std::size_t i) const {
    const Ends& e = _rows[i];
    const std::size_t start = i ? _rows[i - 1].url : 0;
    const std::string_view texts(_texts);
    Row row{texts.substr(start, e.kind - start), texts.substr(e.kind, e.title - e.kind),
            std::nullopt, std::nullopt};
    // The flag is needed because an absent username and an empty one both have an end equal to the
    // title's.
    if (e.has_username)
        row.username = texts.substr(e.title, e.username - e.title);
    if (e.has_url)
        row.url = texts.substr(e.username, e.url - e.username);
    return row;
}

void ItemTableRows::clear() {
    _texts.clear();
    _rows.clear();
}

void ItemTableRows::reserve(std::size_t rows, std::size_t bytes) {
    _rows.reserve(rows);
    _texts.reserve(bytes);
}

// Appends in the order kind, title, username, url, which operator[] relies on. An absent text
// still records its end, the same as the previous one, so that the following slices and the next
// row start in the right place.
void ItemTableRows::add(std::string_view kind, std::string_view title,
                        std::optional<std::string_view> username,
                        std::optional<std::string_view> url) {
    Ends e;
    _texts += kind;
    e.kind = _texts.size();
    _texts += title;
    e.title = _texts.size();
    e.has_username = username.has_value();
    if (username)
        _texts += *username;
    e.username = _texts.size();
    e.has_url = url.has_value();
    if (url)
        _texts += *url;
    e.url = _texts.size();
    _rows.push_back(e);
}

namespace {

// Errors found by the record itself (duplicate, missing, short array) take
// their position only after the closing bracket has been looked at.
template <class T>
std::optional<std::string> visit_object(Reader& r, T& out) {
    // One bit of `seen` per field; a larger record needs a wider bitset.
    static_assert(wire::field_count<T>() <= 32);
    std::bitset<32> seen;
    bool first = true;
    std::string key;
    while (r.next_key(first, key)) {
        bool matched = false;
        // Kept outside the lambda, since a return in there ends only the visit of one field. The
        // duplicate's colon and value are not read.
        std::optional<std::string> duplicate;
        wire::for_each_field<T>([&](const auto& f, std::size_t i) {
            if (matched || key != f.name)
                return;
            matched = true;
            if (seen[i]) {
                duplicate = "duplicate field `" + std::string(f.name) + "`";
                return;
            }
            seen[i] = true;
            r.parse_colon();
            read_value(r, out.*(f.member));
        });
        if (duplicate)
            return duplicate;
        // The value of an unknown member must still be consumed, or the next key would be looked
        // for in the middle of it.
        if (!matched) {
            r.parse_colon();
            r.skip_value();
        }
    }
    // Reports the first missing member in table order. Absent Optional and Default members keep
    // what `out` already held, which is why the reused rows are reset before each read.
    std::optional<std::string> missing;
    wire::for_each_field<T>([&](const auto& f, std::size_t i) {
        if (!missing && !seen[i] && f.presence == wire::Presence::Required) {
            missing = "missing field `" + std::string(f.name) + "`";
        }
    });
    return missing;
}

template <class T>
std::optional<std::string> visit_array(Reader& r, T& out) {
    // Elements fill the members in table order, and only Default members may be left off the end.
    // An item summary has eight: six elements are enough, but three give "invalid length 3", as
    // username is Optional and still needs its place, if only as null.
    constexpr std::size_t count = wire::field_count<T>();
    std::optional<std::string> pending;
    bool first = true;
    wire::for_each_field<T>([&](const auto& f, std::size_t i) {
        if (pending)
            return;
        if (r.next_element(first)) {
            read_value(r, out.*(f.member));
        } else if (f.presence != wire::Presence::Default) {
            pending = "invalid length " + std::to_string(i) + ", expected struct " +
                      std::string(wire::Record<T>::name) + " with " + std::to_string(count) +
                      (count == 1 ? " element" : " elements");
        }
    });
    return pending;
}

template <class T>
requires wire::IsRecord<T>
void read_value(Reader& r, T& out) {
    const unsigned char c = *value_start(r);
    if (c != '{' && c != '[')
        r.invalid_type("struct " + std::string(wire::Record<T>::name));
    r.enter_nested();
    r.eat();
    const auto pending = c == '{' ? visit_object(r, out) : visit_array(r, out);
    r.leave_nested();
    // The closing bracket is looked at before `pending` is raised, because that moves the reader
    // to the position the message reports. When both failed, the record's own error wins.
    const auto end = c == '{' ? r.end_object() : r.end_array();
    if (pending)
        r.error(*pending);
    if (end)
        throw *end;
}

}  // namespace

// Reads a value-initialized T and then requires the end of the input, so text after the record is
// refused. Only ReadError becomes a failed Result; other exceptions, such as bad_alloc, pass
// through to the caller.
template <class T>
Result<T> parse_record(std::string_view text) {
    Reader r(text);
    try {
        T out{};
        read_value(r, out);
        r.end_of_input();
        return out;
    } catch (const json::ReadError& e) {
        return fail(e.text());
    }
}

// The envelope is a record itself, so it follows the same member rules as its contents.
template <class T>
Result<EnvelopeOut<T>> parse_envelope(std::string_view body) {
    return parse_record<EnvelopeOut<T>>(body);
}

// NOLINTBEGIN(bugprone-macro-parentheses): T is a type name, never an expression
#define TESSARO_REPLY_TYPE(T)                             \
    template Result<T> parse_record<T>(std::string_view); \
    template Result<EnvelopeOut<T>> parse_envelope<T>(std::string_view);
// The template bodies are visible only here, so a reply type has to be in one of these two lists
// for other sources to link against its readers.
TESSARO_REPLY_RECORD_TYPES(TESSARO_REPLY_TYPE)
TESSARO_READ_ONLY_REPLY_TYPES(TESSARO_REPLY_TYPE)
#undef TESSARO_REPLY_TYPE
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace ipc
