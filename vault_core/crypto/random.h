#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace core::crypto {

std::vector<uint8_t> randomBytes(size_t n);

// A random (version 4) UUID in its lower-case text form.
std::string randomUuid();

// `n` random characters of the lower-case letters and digits.
std::string randomToken(size_t n);

}  // namespace core::crypto
