#pragma once

// The content of a large vault for benchmarks: 10,000 items, mostly logins,
// some notes, cards and servers, with tags, custom fields and notes of a few
// hundred bytes. The same every run.

#include <cstddef>
#include <vector>

#include "vault_core/items/item_records.h"

namespace core::bench {

inline constexpr size_t kItems = 10'000;

std::vector<items::ItemInput> vaultContent(size_t count = kItems);

}  // namespace core::bench
