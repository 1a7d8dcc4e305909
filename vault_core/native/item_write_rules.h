#pragma once

// What the socket's writes share: rewriting an item with retries on a race,
// tags, bodies sent as JSON (masked values keep the stored ones), duplicate
// credentials, and what an AI client may point a project at.

#include <optional>
#include <string>
#include <vector>
#include "vault_core/common/core_error.h"
#include "vault_core/native/item_body_json.h"
#include "vault_core/native/item_reach.h"

namespace core::native::item_layer {

items::ItemInput inputOf(const items::ItemDetail& d);

// Applies `edit` to the item's content and stores it; a write that raced
// another one is tried again on the new version.
template <class F>
items::ItemSummary rewrite(items::Items& items, items::ItemDetail d, F&& edit) {
    for (int attempt = 0;; ++attempt) {
        items::ItemInput in = inputOf(d);
        edit(in);
        try {
            return items.writes().updateItem(d.summary.id, d.summary.version, in,
                                             d.summary.vaultId);
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::versionConflict || attempt >= 4)
                throw;
        }
        auto again = items.reads().findItem(d.summary.id);
        if (!again || again->summary.deletedAt)
            throw kNotFound;
        d = std::move(*again);
    }
}

std::vector<std::string> cleanTags(const std::optional<std::vector<std::string>>& tags);

bool addTags(std::vector<std::string>& to, const std::vector<std::string>& tags);

ParsedBody parseBodyJson(const std::string& text);

// A value sent back as the mask keeps the stored value: a client that read a
// masked body and changed another field must not overwrite the secret.
void keepMaskedValues(items::ItemBodyDto& fresh, const items::ItemBodyDto& old);

std::vector<items::CustomFieldDto> mergedExtras(const std::vector<items::CustomFieldDto>& extras,
                                                const std::vector<items::CustomFieldDto>& old);

// A login body from the separate members of a create.
items::ItemBodyDto loginFrom(const ipc::kinds::CliCreate& r);

struct Duplicates {
    std::optional<items::ItemDetail> same;
    std::vector<items::ItemSummary> near;
};

Duplicates findDuplicates(items::Items& items, const Visibility& vis,
                          const items::ItemBodyDto& body);

std::optional<std::string> nearWarning(const std::vector<items::ItemSummary>& near);

std::string linkedWarning(const items::ItemSummary& s);

// An AI client points a project only at items it may reach, and at a
// use-only item only from a use-only project: a link or a reference from a
// readable project would open the item's secrets to AI.
void checkProjectMayPointAt(const items::ItemSummary& item, Reach reach, bool projectUseOnly);

// The same for an item named by id in a project body.
void checkAiReach(items::Items& items, Visibility& vis, const std::string& itemId,
                  bool projectUseOnly);

// A project body an AI client sent whole: what it adds is held to the same
// rules as the single project writes. Links, references and variables that
// the stored body already has stay as they are.
void checkAiProjectBody(const vault_access::Caller& caller, items::Items& items, Visibility& vis,
                        const items::ItemBodyDto& fresh, const items::ItemBodyDto* stored,
                        bool projectUseOnly);

}  // namespace core::native::item_layer
