/*
 * Keeps lookup tables over folded item titles, so that whole-title and substring searches need not
 * scan each title. Adding an item enters it under its title and its trigrams and raises counts for
 * its byte pairs and single bytes; removing it undoes exactly that. The tables hold pointers and
 * views into the items, so an item must stay alive, with its folded title unchanged, from add to
 * remove or clear. Search text must come in already folded.
 */
#include "vault_core/items/title_index.h"

#include <algorithm>

#include "vault_core/items/item_index.h"
#include "vault_core/items/text_fold.h"

namespace core::items {
namespace {

uint32_t byteAt(std::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// The distinct n-byte pieces of `s` (n of 1, 2 or 3), packed into integers.
std::vector<uint32_t> pieces(std::string_view s, size_t n) {
    // For "abc" and n = 2 this gives 0x6162 and 0x6263. Repeats are dropped, so "aaaa" has one
    // trigram: an item enters each list once, and the counts are of titles, not occurrences.
    std::vector<uint32_t> out;
    if (s.size() < n)
        return out;
    out.reserve(s.size() - n + 1);
    for (size_t i = 0; i + n <= s.size(); ++i) {
        uint32_t key = 0;
        for (size_t k = 0; k < n; ++k)
            key = key << 8 | byteAt(s, i + k);
        out.push_back(key);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Fills the gap with the last entry instead of shifting the rest, so the order of a list is not
// kept.
void drop(std::vector<const IndexedItem*>& list, const IndexedItem* item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}

}  // namespace

void TitleIndex::add(const IndexedItem* item) {
    const std::string_view title = item->foldedTitle;
    _exact[title].push_back(item);
    for (uint32_t t : pieces(title, 3))
        _trigrams[t].push_back(item);
    for (uint32_t p : pieces(title, 2))
        ++_pairs[p];
    for (uint32_t b : pieces(title, 1))
        ++_bytes[b];
}

void TitleIndex::remove(const IndexedItem* item) {
    const std::string_view title = item->foldedTitle;
    if (const auto it = _exact.find(title); it != _exact.end()) {
        drop(it->second, item);
        if (it->second.empty()) {
            _exact.erase(it);
        } else if (it->first.data() == title.data()) {
            // The key viewed this item's title: it views another's now.
            auto node = _exact.extract(it);
            // The key can be changed only while its node is out of the map. The item has already
            // left the list, so front() is one that stays.
            node.key() = node.mapped().front()->foldedTitle;
            _exact.insert(std::move(node));
        }
    }
    for (uint32_t t : pieces(title, 3)) {
        if (const auto it = _trigrams.find(t); it != _trigrams.end()) {
            drop(it->second, item);
            if (it->second.empty())
                _trigrams.erase(it);
        }
    }
    // The counts are lowered without a lookup, so each remove must answer one earlier add.
    for (uint32_t p : pieces(title, 2))
        --_pairs[p];
    for (uint32_t b : pieces(title, 1))
        --_bytes[b];
}

void TitleIndex::clear() {
    _exact.clear();
    _trigrams.clear();
    _bytes.fill(0);
    // Zeroed, not emptied, because the pair value is used directly as an index.
    std::fill(_pairs.begin(), _pairs.end(), 0);
}

const std::vector<const IndexedItem*>& TitleIndex::exact(std::string_view title) const {
    // Gives a miss something lasting to refer to, as the result is a reference.
    static const std::vector<const IndexedItem*> none;
    const auto it = _exact.find(title);
    return it == _exact.end() ? none : it->second;
}

std::optional<std::vector<const IndexedItem*>> TitleIndex::containing(
    std::string_view needle) const {
    // Too short for a trigram. A zero count proves that no title matches; otherwise nullopt tells
    // the caller that the index cannot name the matches, which differs from an empty list.
    if (needle.size() < 3) {
        const bool occurs = needle.size() == 1
                                ? _bytes[byteAt(needle, 0)] > 0
                                : _pairs[byteAt(needle, 0) << 8 | byteAt(needle, 1)] > 0;
        if (!occurs)
            return std::vector<const IndexedItem*>{};
        return std::nullopt;
    }
    // Every title that contains the needle holds each of its trigrams: the
    // rarest one gives the fewest candidates to check.
    const std::vector<const IndexedItem*>* rarest = nullptr;
    for (uint32_t t : pieces(needle, 3)) {
        const auto it = _trigrams.find(t);
        if (it == _trigrams.end())
            return std::vector<const IndexedItem*>{};
        if (!rarest || it->second.size() < rarest->size())
            rarest = &it->second;
    }
    std::vector<const IndexedItem*> out;
    // Sharing one trigram is not enough: "abcx" is listed under "abc" but does not contain "abcd".
    for (const IndexedItem* item : *rarest) {
        if (containsFolded(item->foldedTitle, needle))
            out.push_back(item);
    }
    return out;
}

}  // namespace core::items
