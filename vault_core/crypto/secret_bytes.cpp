/*
 * Owns key material in libsodium's guarded memory and starts the library on first use. Each
 * SecretBytes is the sole owner of its block: moves hand the pointer over, copies are forbidden,
 * and wipe frees it. An empty object holds a null pointer and size zero.
 */
#include "vault_core/crypto/secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <new>

#include "vault_core/common/core_error.h"

namespace core::crypto {

void ensureInitialized() {
    static std::once_flag once;
    static bool ok = false;
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure.
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    if (!ok)
        throw CoreError::internal("the cryptography library failed to start");
}

SecretBytes::SecretBytes(size_t size) {
    ensureInitialized();
    if (size == 0)
        return;
    _data = static_cast<uint8_t*>(sodium_malloc(size));
    if (_data == nullptr)
        throw std::bad_alloc();
    _size = size;
    // sodium_malloc does not return zeroed memory, and the constructor promises zero bytes.
    sodium_memzero(_data, _size);
}

SecretBytes SecretBytes::random(size_t size) {
    SecretBytes s(size);
    if (size > 0)
        randombytes_buf(s._data, size);
    return s;
}

SecretBytes SecretBytes::copyOf(std::span<const uint8_t> bytes) {
    SecretBytes s(bytes.size());
    if (!bytes.empty())
        std::memcpy(s._data, bytes.data(), bytes.size());
    return s;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : _data(other._data), _size(other._size) {
    // Without this both objects would free the same block.
    other._data = nullptr;
    other._size = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Moving an object onto itself would otherwise free the block it is about to keep.
    if (this != &other) {
        wipe();
        _data = other._data;
        _size = other._size;
        other._data = nullptr;
        other._size = 0;
    }
    return *this;
}

// Can be called repeatedly: after the first call the pointer is null and nothing is freed.
void SecretBytes::wipe() {
    if (_data != nullptr)
        sodium_free(_data);  // zeroes before unmapping
    _data = nullptr;
    _size = 0;
}

bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    ensureInitialized();
    // Different lengths return at once; only the content is compared in constant time.
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace core::crypto
