#pragma once

// Key material lives in libsodium's guarded allocations: locked into memory
// (never swapped), fenced by guard pages, and zeroed when freed.

#include <cstddef>
#include <cstdint>
#include <span>

namespace core::crypto {

// Calls sodium_init once; every function of this module calls it first.
void ensureInitialized();

class SecretBytes {
public:
    SecretBytes() = default;
    // `size` zero bytes.
    explicit SecretBytes(size_t size);
    static SecretBytes random(size_t size);
    static SecretBytes copyOf(std::span<const uint8_t> bytes);

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    // Zeroes and releases the memory; the object is empty afterwards.
    void wipe();

    uint8_t* data() { return _data; }
    const uint8_t* data() const { return _data; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    std::span<const uint8_t> span() const { return {_data, _size}; }

private:
    uint8_t* _data = nullptr;
    size_t _size = 0;
};

// Compares in time that depends only on the length, never on the content.
bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace core::crypto
