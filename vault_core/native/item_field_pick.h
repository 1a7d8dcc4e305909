#pragma once

// The fields of an item as the socket shows them: username, addresses, the
// named field (with "totp" as the current code), and the list and detail rows.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "socket_protocol/reply_types.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/item_records.h"
#include "vault_core/items/text_fold.h"

namespace core::native::item_layer {

std::optional<std::string> usernameOf(const items::ItemBodyDto& body);

std::vector<std::string> urlsOf(const items::ItemBodyDto& body);

// The current one-time code of a seed; a bad seed is the caller's input error.
std::string currentCode(const std::string& seed);

struct FieldPick {
    std::string name;
    std::optional<std::string> value;
    bool secret = false;
};

std::vector<items::ItemField> fieldsOf(const items::ItemDetail& d);

// The named field; "totp" is the current one-time code.
FieldPick pickField(const items::ItemDetail& d, std::string_view name);

ipc::CliItemSummary summaryOf(const items::ItemSummary& s, const items::ItemBodyDto& body);
// The same into `out`, whose texts' room is reused.
void summaryInto(ipc::CliItemSummary& out, const items::ItemSummary& s,
                 const items::ItemBodyDto& body);

ipc::CliItemDetail detailOf(const items::ItemDetail& d, bool useOnly, bool mask);

// By title ignoring case, then by id: `keys[i]` is the folded title of
// `rows[i]`.
template <class Rows, class IdOf>
void sortByFoldedTitle(Rows& rows, const std::vector<std::string>& keys, IdOf idOf) {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int byTitle = keys[a].compare(keys[b]);
        return byTitle != 0 ? byTitle < 0 : idOf(rows[a]) < idOf(rows[b]);
    });
    Rows sorted;
    sorted.reserve(rows.size());
    for (const size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

// By title ignoring case, then by id.
template <class Rows, class IdOf>
void sortByTitle(Rows& rows, IdOf idOf) {
    // Each title folded once, not twice per comparison.
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows)
        keys.push_back(items::folded(row.title));
    sortByFoldedTitle(rows, keys, idOf);
}

}  // namespace core::native::item_layer
