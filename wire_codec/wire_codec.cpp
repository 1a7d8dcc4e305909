/*
 * Moves values into and out of a flat byte buffer. Writes end in append, which calls appendGrowing
 * when room runs out; growth goes through one callback, whoever owns the memory. Reads go through
 * take, which checks bounds and advances the position, so values must be read in the order they
 * were written.
 */
#include "wire_codec/wire_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/utf8.h"
#include "wire_codec/wipe.h"

namespace wire {

Writer::Writer() {
    _own.resize(8);
    _data = _own.data();
    _capacity = _own.size();
    // The callback captures this, so the writer must stay at its address; resize keeps the bytes
    // already written.
    _grow = [this](uint8_t*, size_t, size_t newCapacity) {
        _own.resize(newCapacity);
        return _own.data();
    };
}

Writer::Writer(uint8_t* buffer, size_t capacity, Grow grow)
    : _data(buffer), _capacity(capacity), _grow(std::move(grow)) {}

void Writer::appendGrowing(const uint8_t* p, size_t n) {
    size_t next = std::max<size_t>(_capacity * 2, 8);
    // With capacity 8, size 6 and 20 more bytes, 16 cannot hold 26, so 32 is requested.
    while (next < _size + n)
        next *= 2;
    // An outside callback must carry over the first _size bytes, as only the new ones are copied
    // below.
    _data = _grow(_data, _capacity, next);
    _capacity = next;
    std::memcpy(_data + _size, p, n);
    _size += n;
}

void Writer::reserve(size_t n) {
    if (_size + n <= _capacity)
        return;
    _data = _grow(_data, _capacity, _size + n);
    _capacity = _size + n;
}

void Writer::f64(double v) {
    u64(std::bit_cast<uint64_t>(v));
}

void Writer::count(size_t n) {
    // Checked before the cast: 2^31 would turn negative, which Reader::count rejects.
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("value too large for the bridge (over 2^31-1 elements)");
    }
    i32(static_cast<int32_t>(n));
}

void Writer::text(std::string_view utf8) {
    if (base::isValidUtf8(utf8)) {
        bytes(utf8);
    } else {
        // The repaired copy may be a password: it does not outlive the write.
        std::string repaired = base::sanitizeUtf8(utf8);
        bytes(repaired);
        wipe(repaired);
    }
}

void Writer::bytes(std::span<const uint8_t> v) {
    count(v.size());
    append(v.data(), v.size());
}

std::span<const uint8_t> Reader::take(size_t n) {
    // Testing against remaining() avoids overflow in _pos + n, and a failed read leaves _pos
    // unchanged.
    if (n > remaining()) {
        throw DecodeError("read past the end of the buffer (need " + std::to_string(n) +
                          " bytes at offset " + std::to_string(_pos) + ", have " +
                          std::to_string(remaining()) + ")");
    }
    auto out = _bytes.subspan(_pos, n);
    _pos += n;
    return out;
}

double Reader::f64() {
    return std::bit_cast<double>(u64());
}

size_t Reader::count() {
    const int32_t n = i32();
    if (n < 0)
        throw DecodeError("negative count " + std::to_string(n));
    return static_cast<size_t>(n);
}

std::string Reader::text() {
    // Checked in place, so a rejected text leaves no copy behind.
    return std::string(textView());
}

std::string_view Reader::textView() {
    auto b = take(count());
    const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    if (!base::isValidUtf8(s))
        throw DecodeError("malformed UTF-8 in text");
    return s;
}

std::vector<uint8_t> Reader::bytes() {
    auto b = take(count());
    return {b.begin(), b.end()};
}

int32_t Reader::enumIndex(int32_t valueCount) {
    const int32_t i = i32();
    // With a valueCount of 3, indices 0 to 2 pass and 3 throws.
    if (i < 0 || i >= valueCount) {
        throw DecodeError("enum index " + std::to_string(i) + " out of range 0.." +
                          std::to_string(valueCount - 1));
    }
    return i;
}

int32_t Reader::unionTag(int32_t variantCount) {
    const int32_t t = i32();
    // Unimplemented derives from DecodeError, so a handler must catch it first to tell the two
    // apart.
    if (t < 0 || t >= variantCount)
        throw Unimplemented();
    return t;
}

}  // namespace wire
