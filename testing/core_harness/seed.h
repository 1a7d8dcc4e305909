#pragma once

// The vault the end-to-end tests and benchmarks run against: a fixed set of
// named items (see seed.cpp) and `generated` numbered ones.

#include <cstddef>

namespace harness {

void seedVault(size_t generated);

}  // namespace harness
