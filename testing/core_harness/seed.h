#pragma once

// The vault the end-to-end tests and benchmarks run against: a fixed set of
// named items (see seed.cpp) and `generated` numbered ones.

#include <cstddef>

#include "vault_core/items/items.h"

namespace harness {

void seedVault(core::items::Items& items, size_t generated);

}  // namespace harness
