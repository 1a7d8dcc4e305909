#pragma once

// The items of one vault by folded title: whole titles by hash, and the
// titles that contain a text through the three-byte pieces of every title,
// so that looking up a selector that matches nothing costs a few probes
// instead of a pass over every item. Internal to the items module; not
// thread-safe by itself (ItemMemory guards it with the index).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::items {

struct IndexedItem;

class TitleIndex {
public:
    // `item->foldedTitle` is what it is found by; remove() must see the same
    // title that add() saw.
    void add(const IndexedItem* item);
    void remove(const IndexedItem* item);
    void clear();

    // The items whose folded title is exactly `title`.
    const std::vector<const IndexedItem*>& exact(std::string_view title) const;
    // The items whose folded title contains `needle` (folded, not empty), in
    // no particular order; nullopt when the needle is too short to narrow
    // the search down and occurs in some title: then every item is a candidate.
    std::optional<std::vector<const IndexedItem*>> containing(std::string_view needle) const;

private:
    // Keyed by a view of the folded title of the first item in its list (so
    // that no copy of a title outlives the wipe of its items).
    std::unordered_map<std::string_view, std::vector<const IndexedItem*>> _exact;
    // Trigram -> the items whose title holds it (each item once per trigram).
    std::unordered_map<uint32_t, std::vector<const IndexedItem*>> _trigrams;
    // How many titles hold each byte and each byte pair: a zero settles a
    // short needle without looking at the items.
    std::array<uint32_t, 256> _bytes{};
    std::vector<uint32_t> _pairs = std::vector<uint32_t>(65536);
};

}  // namespace core::items
