#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// A strict pull reader over one JSON text held in memory. It reads values
// straight into typed records (no intermediate tree, except for values kept
// as JSON) and reports every failure as a message with the line and byte
// column where reading stopped. Its messages and positions follow the reader
// that the application's peers were built against, so callers can compare
// error texts.
namespace ipc::json {

struct ReadError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "<message> at line L column C".
    std::string text() const;
};

// A JSON number as classified before any range check: a literal without
// fraction or exponent is an unsigned integer up to 2^64-1, a negative
// integer down to -2^63; everything else (minus zero included) is floating
// point.
struct Number {
    enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    // "integer `5`", "integer `-1`", "floating point `1.5`".
    std::string describe() const;
};

class Reader {
public:
    explicit Reader(std::string_view input) : _in(input) {}

    // --- position and errors (both throw ReadError) ---
    // At the last byte consumed.
    [[noreturn]] void error(std::string message) const;
    // At the byte about to be read (the last byte at end of input).
    [[noreturn]] void peek_error(std::string message) const;
    ReadError make_error(std::string message) const;

    // --- bytes ---
    // The length of the whole text.
    std::size_t input_size() const { return _in.size(); }
    std::optional<unsigned char> peek() const;
    unsigned char peek_or_null() const;
    void eat() { ++_index; }
    std::optional<unsigned char> next();
    // Skips space, tab, line feed and carriage return; returns the next byte.
    std::optional<unsigned char> skip_whitespace();

    // --- nesting ---
    // Counts one more level of arrays/objects (the reader allows 127).
    void enter_nested();
    void leave_nested() { ++_remaining_depth; }

    // --- scalars; each starts after the whitespace before the value ---
    // The rest of a literal whose first byte was consumed ("ull" of null).
    void parse_ident(std::string_view rest);
    // A string whose opening quote was consumed; escapes decoded, UTF-8 checked.
    std::string parse_string_body();
    // The same into `out`, whose capacity is reused (rows read one after
    // another into one record allocate nothing once warm).
    void parse_string_into(std::string& out);
    // The same, without a copy where it can: for a string without escapes
    // `raw` is its bytes in the input and false is returned; else the
    // decoded text is in `decoded` and true is returned. The same checks and
    // errors as parse_string_into.
    bool parse_string_view(std::string_view& raw, std::string& decoded);
    // A number; for a negative one the "-" was consumed.
    Number parse_number(bool positive);
    // The invalid-type message for the value that starts here, consuming it
    // when it is a scalar; thrown at the position after it.
    [[noreturn]] void invalid_type(std::string_view expected);

    // --- structure ---
    // Before the next object member: returns false at "}", else reads the key.
    bool next_key(bool& first, std::string& key);
    void parse_colon();
    // Before the next array element: returns false at "]".
    bool next_element(bool& first);
    // The closing brackets; an error is returned, not thrown, because the
    // caller may already hold an error of its own that takes precedence.
    std::optional<ReadError> end_object();
    std::optional<ReadError> end_array();
    // Only whitespace may follow the top-level value.
    void end_of_input();

    // --- whole values ---
    // Any JSON value read over and dropped (no nesting limit: no recursion).
    void skip_value();
    // Any JSON value, kept as a tree.
    nlohmann::json parse_value();

private:
    void parse_escape(std::string& out);
    std::uint16_t decode_hex_escape();
    void skip_string_body();
    void skip_escape();
    void skip_integer();
    void skip_decimal();
    void skip_exponent();
    double parse_decimal(std::size_t start, bool nonzero, bool allow_no_digits);
    double parse_exponent(std::size_t start, bool nonzero);
    double finish_float(std::size_t start);
    void position_of(std::size_t index, std::size_t& line, std::size_t& column) const;

    std::string_view _in;
    std::size_t _index = 0;
    int _remaining_depth = 128;
};

// Rust-style display of a double as the reader's messages show it: shortest
// round-trip digits, never an exponent, always a decimal point ("1.0", "-0.0").
std::string describe_float(double value);

}  // namespace ipc::json
