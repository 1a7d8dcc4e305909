/*
 * Parses JSON text with one cursor, _index, that the parse, skip and error functions share. A
 * caller can pull a structure piece by piece, with next_key, parse_colon and a value, or
 * next_element and a value, and then close it with end_object or end_array. parse_value builds a
 * whole tree from the same steps, and skip_value passes over a value without storing it. String
 * functions expect the opening quote to be consumed already, and parse_number(false) expects the
 * same of the minus sign. Syntax errors are thrown as ReadError with a position, except by
 * end_object and end_array, which return them.
 */
#include "socket_protocol/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/ascii.h"
#include "base/utf8.h"
#include "socket_protocol/json_text.h"

namespace ipc::json {
namespace {

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Bytes that end a run of plain string content.
bool is_string_special(unsigned char c) {
    // Bytes from 0x80 up are not special, so multi-byte UTF-8 passes through as part of a run and
    // is validated afterwards.
    return c == '"' || c == '\\' || c < 0x20;
}

// Packs six bits into each continuation byte and the rest into the lead byte: 0x20AC becomes E2 82
// AC. Nothing is checked here; parse_escape has to keep surrogates out, and its arithmetic cannot
// exceed 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ReadError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_float(double value) {
    // Rewrites the shortest scientific form without an exponent, keeping a decimal point so that a
    // float never looks like an integer. 1500 arrives as 1.5e+03: digits `15`, exponent 3, so two
    // zeros and `.0` follow, giving `1500.0`. 12.5 has digits `125` and exponent 1, so the point
    // goes after two digits. 0.05 has exponent -2, so one zero goes between `0.` and the `5`. The
    // value must be finite, as the code relies on finding an `e`.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto e = sci.find('e');
    std::string digits = sci.substr(0, e);
    const int exponent = std::atoi(sci.c_str() + e + 1);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int n = static_cast<int>(digits.size());
    std::string out;
    if (exponent >= n - 1) {
        out = digits + std::string(exponent - (n - 1), '0') + ".0";
    } else if (exponent >= 0) {
        out = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    } else {
        out = "0." + std::string(-exponent - 1, '0') + digits;
    }
    return sign + out;
}

std::string Number::describe() const {
    switch (kind) {
        case Kind::Unsigned:
            return "integer `" + std::to_string(u) + "`";
        case Kind::Signed:
            return "integer `" + std::to_string(i) + "`";
        case Kind::Float:
            return "floating point `" + describe_float(f) + "`";
    }
    return {};
}

// --- positions ---

void Reader::position_of(std::size_t index, std::size_t& line, std::size_t& column) const {
    line = 1;
    column = 0;
    for (std::size_t k = 0; k < index && k < _in.size(); ++k) {
        if (_in[k] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
}

ReadError Reader::make_error(std::string message) const {
    ReadError e{std::move(message)};
    // Reports the position of the last consumed byte, so callers consume the offending byte before
    // they raise the error.
    position_of(_index, e.line, e.column);
    return e;
}

void Reader::error(std::string message) const {
    throw make_error(std::move(message));
}

void Reader::peek_error(std::string message) const {
    ReadError e{std::move(message)};
    // Blames the byte under the cursor, which has not been consumed yet. In `[1 2]` the cursor
    // stands at index 3 when the missing comma is noticed, and the error says column 4, where the
    // `2` is. At the end of input the position is capped at the last byte.
    position_of(std::min(_in.size(), _index + 1), e.line, e.column);
    throw e;
}

// --- bytes ---

std::optional<unsigned char> Reader::peek() const {
    if (_index < _in.size())
        return static_cast<unsigned char>(_in[_index]);
    return std::nullopt;
}

unsigned char Reader::peek_or_null() const {
    // The end of input and a real zero byte both give 0 here. Code that must tell them apart calls
    // peek() as well.
    return peek().value_or(0);
}

std::optional<unsigned char> Reader::next() {
    auto c = peek();
    if (c)
        ++_index;
    return c;
}

std::optional<unsigned char> Reader::skip_whitespace() {
    // Leaves the cursor on the byte it returns, so the caller still has to consume it.
    while (auto c = peek()) {
        if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r')
            return c;
        eat();
    }
    return std::nullopt;
}

void Reader::enter_nested() {
    // Decrements before testing, so a counter that starts at 3 admits two levels and refuses the
    // third. parse_value calls this before consuming the bracket, which makes the error point at
    // that bracket.
    if (--_remaining_depth == 0)
        peek_error("recursion limit exceeded");
}

// --- scalars ---

void Reader::parse_ident(std::string_view rest) {
    // The caller has matched and consumed the first letter, so `null` is checked here as `ull`. A
    // wrong letter is consumed before the error, which places the position on it. What follows the
    // word is left for the caller to judge.
    for (const char expected : rest) {
        const auto c = next();
        if (!c)
            error("EOF while parsing a value");
        if (*c != static_cast<unsigned char>(expected))
            error("expected ident");
    }
}

std::uint16_t Reader::decode_hex_escape() {
    if (_index + 4 > _in.size()) {
        // With fewer than four bytes left, the cursor jumps to the end so that the error is
        // reported there and not at the escape.
        _index = _in.size();
        error("EOF while parsing a string");
    }
    std::uint16_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = base::hexDigitValue(_in[_index]);
        // Advances before the test so that the error position covers the bad digit.
        ++_index;
        if (v < 0)
            error("invalid escape");
        n = static_cast<std::uint16_t>((n << 4) + v);
    }
    return n;
}

void Reader::parse_escape(std::string& out) {
    const auto c = next();
    if (!c)
        error("EOF while parsing a string");
    switch (*c) {
        case '"':
            out += '"';
            return;
        case '\\':
            out += '\\';
            return;
        case '/':
            out += '/';
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            error("invalid escape");
    }
    const std::uint16_t n1 = decode_hex_escape();
    if (n1 >= 0xDC00 && n1 <= 0xDFFF)
        error("lone leading surrogate in hex escape");
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        append_utf8(out, n1);
        return;
    }
    for (const char expected : {'\\', 'u'}) {
        const auto p = peek();
        if (!p)
            error("EOF while parsing a string");
        eat();
        if (*p != static_cast<unsigned char>(expected))
            error("unexpected end of hex escape");
    }
    const std::uint16_t n2 = decode_hex_escape();
    if (n2 < 0xDC00 || n2 > 0xDFFF)
        error("lone leading surrogate in hex escape");
    append_utf8(out, ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
}

bool Reader::parse_string_view(std::string_view& raw, std::string& decoded) {
    // Avoids a copy when the string has no escapes. A return of false means raw is a view of the
    // input and decoded was not touched; true means the text is in decoded and raw was not set.
    // The caller must look at the right one, and a raw view lasts no longer than the input.
    const std::size_t start = _index;
    while (_index < _in.size() && !is_string_special(static_cast<unsigned char>(_in[_index])))
        ++_index;
    if (_index < _in.size() && _in[_index] == '"') {
        raw = _in.substr(start, _index - start);
        ++_index;
        if (!base::isValidUtf8(raw))
            error("invalid unicode code point");
        return false;
    }
    // An escape, a control character or the end: read as a copy would be.
    _index = start;
    // Starts again from the first byte after the quote, so escapes are decoded and errors are
    // worded and placed by the same code as for a copied string.
    parse_string_into(decoded);
    return true;
}

std::string Reader::parse_string_body() {
    std::string out;
    parse_string_into(out);
    return out;
}

void Reader::parse_string_into(std::string& out) {
    // Replaces the previous content, which lets next_key reuse one key string for a whole object.
    out.clear();
    std::size_t start = _index;
    for (;;) {
        while (_index < _in.size() && !is_string_special(static_cast<unsigned char>(_in[_index]))) {
            ++_index;
        }
        if (_index == _in.size())
            error("EOF while parsing a string");
        const char c = _in[_index];
        if (c == '"') {
            out.append(_in.substr(start, _index - start));
            ++_index;
            // Validation waits for the closing quote and covers the joined result, so text on both
            // sides of an escape is checked in one pass.
            if (!base::isValidUtf8(out))
                error("invalid unicode code point");
            return;
        }
        if (c == '\\') {
            out.append(_in.substr(start, _index - start));
            ++_index;
            parse_escape(out);
            // The next run begins after the escape. For `a\tb` the `a` is appended first,
            // parse_escape adds the tab, and the run restarted here supplies the `b`.
            start = _index;
        } else {
            ++_index;
            error("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }
}

double Reader::finish_float(std::size_t start) {
    // strtod needs a terminated string, hence the copy. The callers have already matched the JSON
    // grammar up to the cursor, so forms that strtod also knows, such as hexadecimal or `inf`,
    // cannot get this far.
    const std::string literal(_in.substr(start, _index - start));
    const double value = std::strtod(literal.c_str(), nullptr);
    // A literal such as 1e400 overflows to infinity and is refused. One too small for a double is
    // accepted as the zero or tiny value strtod returns.
    if (std::isinf(value))
        error("number out of range");
    return value;
}

double Reader::parse_exponent(std::size_t start, bool nonzero) {
    eat();  // e or E
    bool positive_exp = true;
    if (peek_or_null() == '+') {
        eat();
    } else if (peek_or_null() == '-') {
        eat();
        positive_exp = false;
    }
    const auto first = next();
    if (!first)
        error("EOF while parsing a value");
    if (!is_digit(*first))
        error("invalid number");
    // exp serves to detect an exponent beyond 32 bits; the value itself is computed by strtod from
    // the whole literal.
    std::int64_t exp = *first - '0';
    while (is_digit(peek_or_null())) {
        const int digit = peek_or_null() - '0';
        eat();
        // The 32-bit maximum is 2147483647, so after 214748364 a digit of 7 still fits and 8 does
        // not. Testing before the multiplication keeps exp within that range.
        if (exp >= std::numeric_limits<std::int32_t>::max() / 10 &&
            (exp > std::numeric_limits<std::int32_t>::max() / 10 ||
             digit > std::numeric_limits<std::int32_t>::max() % 10)) {
            // An exponent beyond 32 bits: out of range, or zero.
            if (nonzero && positive_exp)
                error("number out of range");
            // The remaining digits are consumed so that the cursor ends after the number, as it
            // does on the normal path. The result is a zero with the literal's sign:
            // -1e-9999999999 gives -0.0.
            while (is_digit(peek_or_null()))
                eat();
            return _in[start] == '-' ? -0.0 : 0.0;
        }
        exp = exp * 10 + digit;
    }
    return finish_float(start);
}

double Reader::parse_decimal(std::size_t start, bool nonzero, bool allow_no_digits) {
    eat();  // '.'
    bool any = false;
    while (is_digit(peek_or_null())) {
        // Remembers whether the literal has a digit other than zero, which decides the case of a
        // huge exponent: 0.0e9999999999 is zero, while 0.1e9999999999 is out of range.
        nonzero = nonzero || peek_or_null() != '0';
        eat();
        any = true;
    }
    if (!any && !allow_no_digits) {
        if (peek())
            peek_error("invalid number");
        peek_error("EOF while parsing a value");
    }
    const unsigned char c = peek_or_null();
    if (c == 'e' || c == 'E')
        return parse_exponent(start, nonzero);
    return finish_float(start);
}

Number Reader::parse_number(bool positive) {
    // For a negative number the minus sign has been consumed, so the literal starts one byte back.
    // finish_float needs the sign in its text, and parse_exponent reads it from that position.
    const std::size_t start = positive ? _index : _index - 1;
    const auto first = next();
    if (!first)
        error("EOF while parsing a value");
    std::uint64_t significand = 0;
    bool long_integer = false;
    if (*first == '0') {
        // A leading zero must stand alone, so `01` is refused while `0`, `0.5` and `0e1` go on.
        if (is_digit(peek_or_null()))
            peek_error("invalid number");
    } else if (*first >= '1' && *first <= '9') {
        significand = *first - '0';
        while (is_digit(peek_or_null())) {
            const std::uint64_t digit = peek_or_null() - '0';
            constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
            // Tests whether another digit still fits in 64 bits: 18446744073709551615 does, and
            // 18446744073709551616 is handled as a float.
            if (significand >= kMax / 10 && (significand > kMax / 10 || digit > kMax % 10)) {
                long_integer = true;
                // The digit that did not fit stays unconsumed and is taken by the loop below.
                // significand is incomplete from here on, so the float is computed from the
                // literal text.
                break;
            }
            eat();
            significand = significand * 10 + digit;
        }
    } else {
        error("invalid number");
    }
    Number n;
    const bool nonzero = significand != 0;
    if (long_integer) {
        // More digits than 64 bits hold: a floating-point value.
        bool extra = false;
        while (is_digit(peek_or_null())) {
            eat();
            extra = true;
        }
        n.kind = Number::Kind::Float;
        const unsigned char c = peek_or_null();
        if (c == '.') {
            n.f = parse_decimal(start, true, extra);
        } else if (c == 'e' || c == 'E') {
            n.f = parse_exponent(start, true);
        } else {
            n.f = finish_float(start);
        }
        return n;
    }
    const unsigned char c = peek_or_null();
    if (c == '.') {
        n.kind = Number::Kind::Float;
        n.f = parse_decimal(start, nonzero, false);
    } else if (c == 'e' || c == 'E') {
        n.kind = Number::Kind::Float;
        n.f = parse_exponent(start, nonzero);
    } else if (positive) {
        n.kind = Number::Kind::Unsigned;
        n.u = significand;
    } else {
        // The unsigned subtraction wraps to the two's complement pattern: 5 becomes -5, and
        // 9223372036854775808 becomes exactly -2^63, both stored as Signed. One more,
        // 9223372036854775809, wraps to a positive number and so becomes a float. A zero stays
        // zero and becomes -0.0, which keeps its sign.
        const auto neg = static_cast<std::int64_t>(0 - significand);
        if (neg >= 0) {  // below -2^63, or minus zero
            n.kind = Number::Kind::Float;
            n.f = -static_cast<double>(significand);
        } else {
            n.kind = Number::Kind::Signed;
            n.i = neg;
        }
    }
    return n;
}

void Reader::invalid_type(std::string_view expected) {
    std::string what;
    // Must be called with the cursor on the first byte of the value, as no whitespace is skipped
    // here. Scalars are consumed in order to describe them, so the error is placed at their end,
    // and a malformed scalar raises its own syntax error instead. Arrays and objects are named
    // without being read.
    const unsigned char c = peek_or_null();
    switch (c) {
        case 'n':
            eat();
            parse_ident("ull");
            what = "null";
            break;
        case 't':
            eat();
            parse_ident("rue");
            what = "boolean `true`";
            break;
        case 'f':
            eat();
            parse_ident("alse");
            what = "boolean `false`";
            break;
        case '-':
            eat();
            what = parse_number(false).describe();
            break;
        case '"':
            eat();
            what = "string " + json_string(parse_string_body());
            break;
        case '[':
            what = "sequence";
            break;
        case '{':
            what = "map";
            break;
        default:
            if (is_digit(c)) {
                what = parse_number(true).describe();
            } else {
                peek_error("expected value");
            }
    }
    error("invalid type: " + what + ", expected " + std::string(expected));
}

// --- structure ---

bool Reader::next_key(bool& first, std::string& key) {
    // first must be true on the first call for an object and is cleared here. A return of false
    // leaves the `}` in place for end_object; after true, the caller must call parse_colon and
    // then consume the value before asking again.
    auto c = skip_whitespace();
    if (c == '}')
        return false;
    // A comma is accepted just between members. In `{,` it falls through to the next branch and is
    // then refused because it is not a quote.
    if (c == ',' && !first) {
        eat();
        c = skip_whitespace();
    } else if (c) {
        if (!first)
            peek_error("expected `,` or `}`");
        first = false;
    } else {
        peek_error("EOF while parsing an object");
    }
    if (c == '"') {
        eat();
        parse_string_into(key);
        return true;
    }
    // A `}` without a comma before it has returned above, so this one follows a comma, as in
    // `{"a":1,}`.
    if (c == '}')
        peek_error("trailing comma");
    if (c)
        peek_error("key must be a string");
    peek_error("EOF while parsing a value");
}

void Reader::parse_colon() {
    const auto c = skip_whitespace();
    if (c == ':') {
        eat();
        return;
    }
    if (c)
        peek_error("expected `:`");
    peek_error("EOF while parsing an object");
}

bool Reader::next_element(bool& first) {
    // Works like next_key: false leaves the `]` for end_array, and true leaves the cursor on the
    // first byte of the element, which the caller must consume. For `[,1]` it returns true on the
    // comma, and parse_value then reports that a value was expected.
    auto c = skip_whitespace();
    if (c == ']')
        return false;
    if (c == ',' && !first) {
        eat();
        c = skip_whitespace();
    } else if (c) {
        if (!first)
            peek_error("expected `,` or `]`");
        first = false;
    } else {
        peek_error("EOF while parsing a list");
    }
    if (c == ']')
        peek_error("trailing comma");
    if (c)
        return true;
    peek_error("EOF while parsing a value");
}

std::optional<ReadError> Reader::end_object() {
    // Consumes the `}` that next_key left. The error is returned rather than thrown, which leaves
    // the choice to the caller; parse_value throws it. Positions follow peek_error and name the
    // byte under the cursor.
    const auto c = skip_whitespace();
    if (c == '}') {
        eat();
        return std::nullopt;
    }
    std::size_t line, column;
    position_of(std::min(_in.size(), _index + 1), line, column);
    if (c == ',')
        return ReadError{"trailing comma", line, column};
    if (c)
        return ReadError{"trailing characters", line, column};
    return ReadError{"EOF while parsing an object", line, column};
}

std::optional<ReadError> Reader::end_array() {
    auto c = skip_whitespace();
    if (c == ']') {
        eat();
        return std::nullopt;
    }
    if (c == ',') {
        // Looks past the comma to tell `[1,]`, a trailing comma, from `[1,2]`, where the caller
        // stopped before the last element.
        eat();
        c = skip_whitespace();
        std::size_t line, column;
        position_of(std::min(_in.size(), _index + 1), line, column);
        if (c == ']')
            return ReadError{"trailing comma", line, column};
        return ReadError{"trailing characters", line, column};
    }
    std::size_t line, column;
    position_of(std::min(_in.size(), _index + 1), line, column);
    if (c)
        return ReadError{"trailing characters", line, column};
    return ReadError{"EOF while parsing a list", line, column};
}

void Reader::end_of_input() {
    // To be called after the outermost value; whitespace is the one thing allowed to follow it.
    if (skip_whitespace())
        peek_error("trailing characters");
}

// --- skipping ---

void Reader::skip_escape() {
    const auto c = next();
    if (!c)
        error("EOF while parsing a string");
    switch (*c) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return;
        case 'u':
            // The digits are checked and the value is dropped, so the two halves of a surrogate
            // pair pass as separate escapes and their pairing is not examined.
            decode_hex_escape();
            return;
        default:
            error("invalid escape");
    }
}

void Reader::skip_string_body() {
    // Checks escapes and control characters but not UTF-8, which is validated where a string is
    // decoded.
    for (;;) {
        while (_index < _in.size() && !is_string_special(static_cast<unsigned char>(_in[_index]))) {
            ++_index;
        }
        if (_index == _in.size())
            error("EOF while parsing a string");
        const char c = _in[_index];
        if (c == '"') {
            ++_index;
            return;
        }
        if (c != '\\')
            error("control character (\\u0000-\\u001F) found while parsing a string");
        ++_index;
        skip_escape();
    }
}

void Reader::skip_exponent() {
    eat();
    if (peek_or_null() == '+' || peek_or_null() == '-')
        eat();
    const unsigned char c = peek_or_null();
    // Asks peek() instead of testing c, because c is 0 both at the end and for a real zero byte,
    // and the real byte has to be consumed for the error position to cover it.
    if (peek())
        eat();
    if (!is_digit(c))
        error("invalid number");
    while (is_digit(peek_or_null()))
        eat();
}

void Reader::skip_decimal() {
    eat();
    bool any = false;
    // At least one digit must follow the point, so `1.` and `1.e5` are refused.
    while (is_digit(peek_or_null())) {
        eat();
        any = true;
    }
    if (!any)
        peek_error("invalid number");
    if (peek_or_null() == 'e' || peek_or_null() == 'E')
        skip_exponent();
}

void Reader::skip_integer() {
    // Starts on the first digit, after any minus sign. It checks the form of the number and not
    // its size, so 1e400 is skipped here although finish_float would refuse it.
    const unsigned char c = peek_or_null();
    if (peek())
        eat();
    if (c == '0') {
        if (is_digit(peek_or_null()))
            peek_error("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek_or_null()))
            eat();
    } else {
        error("invalid number");
    }
    if (peek_or_null() == '.') {
        skip_decimal();
    } else if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        skip_exponent();
    }
}

void Reader::skip_value() {
    // Iterative, with the open brackets kept as bytes, so that any depth is safe.
    std::string stack;
    // enclosing is the container whose element or member value is being read, and stack holds the
    // ones outside it. For `[1,{"a":2}]`, the `[` moves to stack when `{` opens; the `}` then
    // brings it back as current, and the `]` finds stack empty and ends the skip.
    std::optional<char> enclosing;
    for (;;) {
        const auto c = skip_whitespace();
        if (!c)
            peek_error("EOF while parsing a value");
        std::optional<char> frame;
        switch (*c) {
            case 'n':
                eat();
                parse_ident("ull");
                break;
            case 't':
                eat();
                parse_ident("rue");
                break;
            case 'f':
                eat();
                parse_ident("alse");
                break;
            case '-':
                eat();
                skip_integer();
                break;
            case '"':
                eat();
                skip_string_body();
                break;
            case '[':
            case '{':
                // The new container becomes the innermost, so the one around it has to be saved
                // first.
                if (enclosing)
                    stack += *enclosing;
                enclosing.reset();
                eat();
                frame = static_cast<char>(*c);
                break;
            default:
                if (!is_digit(*c))
                    peek_error("expected value");
                skip_integer();
        }
        // A comma is valid after a finished value but not straight after an opening bracket. With
        // no container open, the scalar just read was the whole value.
        bool accept_comma;
        char current;
        if (frame) {
            accept_comma = false;
            current = *frame;
        } else if (enclosing) {
            accept_comma = true;
            current = *enclosing;
            enclosing.reset();
        } else if (!stack.empty()) {
            accept_comma = true;
            current = stack.back();
            stack.pop_back();
        } else {
            return;
        }
        // Closes as many brackets as follow one another, as in `]]}`, and leaves on a comma or at
        // the first element of a container just opened.
        for (;;) {
            const auto d = skip_whitespace();
            if (d == ',' && accept_comma) {
                eat();
                break;
            }
            // Comparing with current also catches mismatched brackets: in `[1}` the `}` is
            // reported as a missing comma or `]`.
            if (!((d == ']' && current == '[') || (d == '}' && current == '{'))) {
                if (!d) {
                    peek_error(current == '[' ? "EOF while parsing a list"
                                              : "EOF while parsing an object");
                }
                if (accept_comma) {
                    peek_error(current == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
                }
                break;
            }
            eat();
            if (stack.empty())
                return;
            // The closed container was itself a value in its parent, so a comma or the parent's
            // own bracket may come next.
            current = stack.back();
            stack.pop_back();
            accept_comma = true;
        }
        // A member's key and colon are consumed here, so the top of the loop sees a plain value
        // for objects and arrays alike. After a comma, a `}` fails the key test, which refuses
        // `{"a":1,}`.
        if (current == '{') {
            const auto k = skip_whitespace();
            if (k == '"') {
                eat();
            } else if (k) {
                peek_error("key must be a string");
            } else {
                peek_error("EOF while parsing an object");
            }
            skip_string_body();
            const auto colon = skip_whitespace();
            if (colon == ':') {
                eat();
            } else if (colon) {
                peek_error("expected `:`");
            } else {
                peek_error("EOF while parsing an object");
            }
        }
        enclosing = current;
    }
}

nlohmann::json Reader::parse_value() {
    const auto c = skip_whitespace();
    if (!c)
        peek_error("EOF while parsing a value");
    switch (*c) {
        case 'n':
            eat();
            parse_ident("ull");
            return nullptr;
        case 't':
            eat();
            parse_ident("rue");
            return true;
        case 'f':
            eat();
            parse_ident("alse");
            return false;
        case '"':
            eat();
            return parse_string_body();
        case '-':
        default: {
            if (*c != '-' && !is_digit(*c))
                break;
            // The minus sign is consumed first because parse_number takes it as already read and
            // steps back one byte to find it.
            if (*c == '-')
                eat();
            const Number n = parse_number(*c != '-');
            switch (n.kind) {
                case Number::Kind::Unsigned:
                    return n.u;
                case Number::Kind::Signed:
                    return n.i;
                case Number::Kind::Float:
                    return n.f;
            }
            break;
        }
        case '[': {
            // Arrays and objects recurse through parse_value, so the depth limit is what bounds
            // the use of the call stack. leave_nested gives the level back once the elements are
            // read.
            enter_nested();
            eat();
            nlohmann::json array = nlohmann::json::array();
            bool first = true;
            while (next_element(first))
                array.push_back(parse_value());
            leave_nested();
            // next_element returned false on the `]`, so this call consumes it.
            if (auto e = end_array())
                throw *e;
            return array;
        }
        case '{': {
            enter_nested();
            eat();
            nlohmann::json object = nlohmann::json::object();
            bool first = true;
            std::string key;
            while (next_key(first, key)) {
                parse_colon();
                // A repeated key overwrites the earlier value, so the last one counts:
                // `{"a":1,"a":2}` yields 2. Each nesting level has its own key variable, so
                // reading a nested object does not disturb this one.
                object[key] = parse_value();
            }
            leave_nested();
            if (auto e = end_object())
                throw *e;
            return object;
        }
    }
    peek_error("expected value");
}

}  // namespace ipc::json
