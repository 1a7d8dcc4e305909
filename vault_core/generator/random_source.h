#pragma once

// The one random source of the generators: libsodium's, which reads the
// kernel's CSPRNG.

#include <cstdint>

namespace core::generator {

// A uniformly drawn integer in [0, upperBound). upperBound must be at least 1.
// Throws CoreError::internal when the random source cannot be initialised.
uint32_t randomBelow(uint32_t upperBound);

}  // namespace core::generator
