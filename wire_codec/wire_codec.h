#pragma once

// The byte layout of every value that crosses the core bridge: little-endian
// integers and reals, texts and byte strings with a signed 32-bit count,
// optional values with a presence byte, lists with a count, enums and union
// tags as signed 32-bit indices. No alignment, no header, no overall length.
//
// The writer appends to a buffer that may live in another component's memory
// (the core allocates request buffers); the reader walks a reply buffer and
// fails with DecodeError on anything it cannot read exactly.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// Any failure to decode: reading past the end, malformed UTF-8, a negative
// count, an enum index out of range.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An unknown union tag. Carries an empty message by contract.
class Unimplemented : public DecodeError {
public:
    Unimplemented() : DecodeError("") {}
};

class Writer {
public:
    // Called to move the buffer to a larger one; returns the new address.
    using Grow = std::function<uint8_t*(uint8_t* old, size_t oldCapacity, size_t newCapacity)>;

    // Writes into memory owned by the writer.
    Writer();
    // Writes into an outside buffer of `capacity` bytes, grown through `grow`.
    Writer(uint8_t* buffer, size_t capacity, Grow grow);

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void boolean(bool v) { u8(v ? 1 : 0); }
    void u8(uint8_t v) { append(&v, 1); }
    void u16(uint16_t v) { little(v); }
    void u32(uint32_t v) { little(v); }
    void u64(uint64_t v) { little(v); }
    void i32(int32_t v) { little(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { little(static_cast<uint64_t>(v)); }
    void f64(double v);
    // UTF-8 text; ill-formed sequences are written as U+FFFD.
    void text(std::string_view utf8);
    void bytes(std::span<const uint8_t> v);
    void bytes(std::string_view v) {
        bytes(std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
    }
    void count(size_t n);
    void presence(bool present) { boolean(present); }
    void enumIndex(int32_t index) { i32(index); }
    void unionTag(int32_t tag) { i32(tag); }

    template <class T, class F>
    void optional(const std::optional<T>& v, F&& writeValue) {
        presence(v.has_value());
        if (v)
            writeValue(*v);
    }
    template <class C, class F>
    void list(const C& items, F&& writeElement) {
        count(std::size(items));
        for (const auto& e : items)
            writeElement(e);
    }

    const uint8_t* data() const { return _data; }
    uint8_t* data() { return _data; }
    size_t size() const { return _size; }
    size_t capacity() const { return _capacity; }
    // The written bytes as a vector (copies).
    std::vector<uint8_t> toVector() const { return {_data, _data + _size}; }
    // Room for `n` more bytes in one step, for a writer that knows how much comes.
    void reserve(size_t n);

    // Most writes are a few bytes into room there is: that much inline.
    void append(const uint8_t* p, size_t n) {
        if (_size + n <= _capacity) {
            if (n != 0)
                std::memcpy(_data + _size, p, n);
            _size += n;
            return;
        }
        appendGrowing(p, n);
    }

private:
    void appendGrowing(const uint8_t* p, size_t n);
    template <class U>
    void little(U v) {
        uint8_t b[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i)
            b[i] = static_cast<uint8_t>(v >> (8 * i));
        append(b, sizeof(U));
    }

    std::vector<uint8_t> _own;
    uint8_t* _data = nullptr;
    size_t _capacity = 0;
    size_t _size = 0;
    Grow _grow;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : _bytes(bytes) {}
    Reader(const uint8_t* p, size_t n) : _bytes(p, n) {}

    bool boolean() { return u8() != 0; }
    uint8_t u8() { return take(1)[0]; }
    uint16_t u16() { return little<uint16_t>(); }
    uint32_t u32() { return little<uint32_t>(); }
    uint64_t u64() { return little<uint64_t>(); }
    int32_t i32() { return static_cast<int32_t>(little<uint32_t>()); }
    int64_t i64() { return static_cast<int64_t>(little<uint64_t>()); }
    double f64();
    // Strict UTF-8; malformed text fails.
    std::string text();
    // The same check, the text left in the buffer: valid while the buffer is.
    std::string_view textView();
    std::vector<uint8_t> bytes();
    // A non-negative element count.
    size_t count();
    bool presence() { return boolean(); }
    // An index in [0, valueCount); anything else fails.
    int32_t enumIndex(int32_t valueCount);
    // A tag in [0, variantCount); anything else throws Unimplemented.
    int32_t unionTag(int32_t variantCount);

    template <class F>
    auto optional(F&& readValue) -> std::optional<decltype(readValue())> {
        if (!presence())
            return std::nullopt;
        return readValue();
    }
    template <class F>
    auto list(F&& readElement) -> std::vector<decltype(readElement())> {
        const size_t n = count();
        std::vector<decltype(readElement())> out;
        // Every element takes at least one byte only for most kinds; never
        // trust the count for the allocation.
        out.reserve(std::min(n, remaining()));
        for (size_t i = 0; i < n; ++i)
            out.push_back(readElement());
        return out;
    }

    size_t position() const { return _pos; }
    size_t remaining() const { return _bytes.size() - _pos; }
    // The bytes read from `position` (an earlier position()) up to here.
    std::span<const uint8_t> readSince(size_t position) const {
        return _bytes.subspan(position, _pos - position);
    }

private:
    std::span<const uint8_t> take(size_t n);
    template <class U>
    U little() {
        auto b = take(sizeof(U));
        U v = 0;
        for (size_t i = 0; i < sizeof(U); ++i)
            v |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
        return v;
    }

    std::span<const uint8_t> _bytes;
    size_t _pos = 0;
};

}  // namespace wire
