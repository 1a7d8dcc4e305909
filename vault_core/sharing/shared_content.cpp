/*
 * Reconciles the items of a shared vault on this device with their files at the sync location, as
 * a three-way comparison of digests: local, remote and last agreed. A run gathers both sides,
 * plans an action for each item, writes to the location, then changes this device, and stores the
 * new agreed digests last. Because of that order, a run that fails midway leaves the old agreement
 * in place and the next run decides again from what it finds. One mutex covers a whole run and the
 * recorded outcome.
 */
#include "vault_core/sharing/shared_content.h"

#include <sodium.h>

#include <algorithm>
#include <set>

#include "vault_core/common/core_error.h"
#include "vault_core/exchange/text_encoding.h"
#include "vault_core/sync/remote_format.h"
#include "vault_core/sync/sync_engine.h"
#include "wire_codec/typed.h"

namespace core::sharing {
namespace {

using Bytes = std::vector<uint8_t>;

// First byte of an item file. decodeItem refuses other values and sync leaves refused items alone
// on both sides, so raising this without still accepting the old value would freeze the items
// already stored.
constexpr uint8_t kItemFormat = 1;
// An item file larger than this is not read: no item of this program comes near it.
constexpr size_t kMaxItemFileBytes = 4u << 20;
// The trailing slash is part of the prefix, so cutting off its length turns "items/ab" into the
// bare id "ab".
const std::string kItems = "items/";
const std::string kAttachments = "attachments/";

Bytes encodeItem(const sync::remote::ItemRecord& record) {
    wire::Writer w;
    w.u8(kItemFormat);
    wire::put(w, record);
    return w.toVector();
}

// Empty means unreadable: another format byte, a record that does not decode, or bytes left over
// after it.
std::optional<sync::remote::ItemRecord> decodeItem(std::span<const uint8_t> bytes) {
    try {
        wire::Reader r(bytes);
        if (r.u8() != kItemFormat)
            return std::nullopt;
        auto record = wire::get<sync::remote::ItemRecord>(r);
        if (r.remaining() != 0)
            return std::nullopt;
        return record;
    } catch (const wire::DecodeError&) {
        return std::nullopt;
    }
}

// Taken over the encoded bytes, so an unchanged item has to encode to the same bytes on each run
// and each device; otherwise it would look edited.
std::string digestOf(std::span<const uint8_t> bytes) {
    Bytes h(32);
    crypto_generichash(h.data(), h.size(), bytes.data(), bytes.size(), nullptr, 0);
    return exchange::toHex(h);
}

// When the item last changed in any way the sync carries.
int64_t lastChange(const sync::remote::ItemRecord& r) {
    // A missing time counts as 0. With updatedAt 100, deletedAt 250 and no archivedAt the result
    // is 250, so moving an item to a deleted state counts as a change.
    return std::max({r.updatedAt, r.deletedAt.value_or(0), r.archivedAt.value_or(0)});
}

struct Side {
    Bytes encoded;
    std::string digest;
    sync::remote::ItemRecord record;
};

}  // namespace

void ContentSyncResult::add(const ContentSyncResult& o) {
    uploaded += o.uploaded;
    downloaded += o.downloaded;
    removedHere += o.removedHere;
    removedThere += o.removedThere;
    conflicts += o.conflicts;
    warnings.insert(warnings.end(), o.warnings.begin(), o.warnings.end());
}

SharedContent::SharedContent(Account& account, items::Items& items, SharedVaults& vaults)
    : _account(account), _items(items), _vaults(vaults) {}

bool SharedContent::isShared(const std::string& vaultId) {
    return _vaults.holds(vaultId);
}

uint32_t SharedContent::ensureLocalVaults(const std::vector<SharedVaultSummary>& shared) {
    std::set<std::string> present;
    for (const auto& v : _account.listVaults())
        present.insert(v.id);
    // Deleted vaults count as present, so one the user deleted is not made again.
    for (const auto& v : _account.listDeletedVaults())
        present.insert(v.id);
    uint32_t made = 0;
    for (const auto& v : shared) {
        if (present.contains(v.id))
            continue;
        try {
            _account.createNamedVault(v.id, v.name, "");
            ++made;
        } catch (const CoreError& e) {
            // A vault that already exists under this id is as good as one made here, but it is not
            // counted.
            if (e.kind() != CoreError::Kind::alreadyExists)
                throw;
        }
    }
    return made;
}

ContentSyncResult SharedContent::sync(const std::string& vaultId) {
    // Held for the whole run, so lastSuccessAt and lastError wait until a running sync ends.
    std::lock_guard lock(_mutex);
    ContentSyncResult out;
    try {
        if (!_vaults.holds(vaultId))
            throw CoreError::notFound();
        // ---- what the location holds
        std::vector<std::string> names = _vaults.listContent(vaultId, kItems);
        // An attachment whose id is listed here is not sent again, which relies on its content
        // staying the same under one id.
        std::set<std::string> attachmentsThere;
        for (const auto& n : _vaults.listContent(vaultId, kAttachments))
            attachmentsThere.insert(n.substr(kAttachments.size()));
        // Results are matched to names by index. An empty entry counts as absent from the
        // location.
        const auto blobs = _vaults.getContents(vaultId, names);
        std::map<std::string, Side> remote;
        std::set<std::string> unreadable;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string id = names[i].substr(kItems.size());
            if (!blobs[i])
                continue;
            std::optional<sync::remote::ItemRecord> record;
            // The size is tested before decoding; a file that is too large leaves record empty and
            // so takes the unreadable path below.
            if (blobs[i]->size() <= kMaxItemFileBytes)
                record = decodeItem(*blobs[i]);
            // The id inside the file must equal the one in its name, so a file stored under
            // another item's name cannot replace that item.
            if (!record || record->itemId != id || !sync::remote::isValidId(id)) {
                unreadable.insert(id);
                out.warnings.push_back("shared item " + id +
                                       " at the sync location cannot be read; it was left out");
                continue;
            }
            remote[id] = {*blobs[i], digestOf(*blobs[i]), std::move(*record)};
        }
        // ---- what this device holds
        std::vector<std::string> ids;
        for (const auto& s : _items.reads().listItems(items::VaultScope::of(vaultId)))
            ids.push_back(s.id);
        std::map<std::string, items::SyncedItem> localItems;
        std::map<std::string, Side> local;
        for (auto& item : _items.sync().syncedItems(vaultId, ids)) {
            sync::remote::ItemRecord record = sync::recordOf(item);
            Bytes encoded = encodeItem(record);
            // The id is copied before item is moved into localItems below.
            const std::string id = item.row.id;
            local[id] = {encoded, digestOf(encoded), std::move(record)};
            localItems.emplace(id, std::move(item));
        }
        std::map<std::string, std::string> agreed = _vaults.agreedContent(vaultId);
        std::set<std::string> all;
        for (const auto& [id, s] : local)
            all.insert(id);
        for (const auto& [id, s] : remote)
            all.insert(id);
        // Items known only from the agreement are included so that removals show up: an id missing
        // on one side but agreed before was deleted there.
        for (const auto& [name, d] : agreed) {
            if (name.starts_with(kItems))
                all.insert(name.substr(kItems.size()));
        }

        // ---- what to do with each
        std::vector<std::pair<std::string, Bytes>> uploads;
        std::vector<std::string> removeThere, removeHere;
        std::vector<items::SyncedWrite> downloads;
        std::map<std::string, std::string> nextAgreed;
        std::set<std::string> neededAttachments;
        // Only plans the upload. The digest and the count are set early, but a failing write
        // throws out of sync before either is stored or returned.
        auto upload = [&](const std::string& id) {
            const Side& l = local.at(id);
            uploads.emplace_back(kItems + id, l.encoded);
            for (const auto& a : l.record.attachments) {
                if (!attachmentsThere.contains(a.id))
                    uploads.emplace_back(kAttachments + a.id,
                                         _items.attachments().readAttachment(id, a.id, vaultId));
            }
            nextAgreed[kItems + id] = l.digest;
            ++out.uploaded;
        };
        // Leaves nextAgreed and the count alone, because the item may still turn out incomplete or
        // be skipped when applied. localLost tells the store that the local copy holds a change
        // that lost a conflict.
        auto download = [&](const std::string& id, bool localLost) {
            const Side& r = remote.at(id);
            items::SyncedWrite w;
            w.item = sync::syncedOf(r.record);
            if (const auto it = localItems.find(id); it != localItems.end()) {
                w.previous = it->second;
                w.previousLost = localLost;
            }
            std::set<std::string> held;
            if (w.previous) {
                for (const auto& a : w.previous->attachments)
                    held.insert(a.id);
            }
            // Attachments the local copy already has are not fetched again.
            for (const auto& a : r.record.attachments) {
                if (!held.contains(a.id))
                    neededAttachments.insert(a.id);
            }
            downloads.push_back(std::move(w));
        };
        for (const std::string& id : all) {
            // An unreadable file says nothing about what the other side wants, so neither copy is
            // touched. Keeping the old digest stops a later run from taking the item for a new
            // one.
            if (unreadable.contains(id)) {
                if (const auto a = agreed.find(kItems + id); a != agreed.end())
                    nextAgreed.insert(*a);
                continue;
            }
            const auto l = local.find(id);
            const auto r = remote.find(id);
            const auto a = agreed.find(kItems + id);
            // An empty optional means absent, and two empty ones compare equal; the cases below
            // depend on that.
            const std::optional<std::string> L =
                l != local.end() ? std::optional(l->second.digest) : std::nullopt;
            const std::optional<std::string> R =
                r != remote.end() ? std::optional(r->second.digest) : std::nullopt;
            const std::optional<std::string> A =
                a != agreed.end() ? std::optional(a->second) : std::nullopt;
            // Both sides match, whatever was agreed before, for instance after a run that uploaded
            // but failed before storing the agreement. If both are absent, the id drops out of the
            // agreement.
            if (L == R) {
                if (L)
                    nextAgreed[kItems + id] = *L;
                continue;
            }
            // With A = d1, R = d1 and L = d2 the item was edited here and is uploaded. With A and
            // R both empty it is new here and is uploaded too. With L empty it was deleted here.
            if (R == A) {  // changed here only
                if (L) {
                    upload(id);
                } else {
                    removeThere.push_back(id);
                    ++out.removedThere;
                }
                continue;
            }
            // The mirror case: A and L both empty means the item is new there and is downloaded.
            if (L == A) {  // changed there only
                if (R) {
                    download(id, false);
                } else {
                    removeHere.push_back(id);
                    ++out.removedHere;
                }
                continue;
            }
            // Changed on both sides: the later change wins; a deletion loses to a change.
            ++out.conflicts;
            // The order of the tests protects the iterators: lastChange is reached only when both
            // records exist. Local time 900 against remote 1000 downloads with localLost set;
            // equal times also favour the location. If the item was deleted here but changed
            // there, L is empty and it is downloaded with localLost false.
            if (!R || (L && lastChange(l->second.record) > lastChange(r->second.record)))
                upload(id);
            else
                download(id, L.has_value());
        }

        // ---- the location first, then this device
        if (!uploads.empty())
            _vaults.putContents(vaultId, uploads);
        for (const auto& id : removeThere)
            _vaults.removeContent(vaultId, kItems + id);
        if (!downloads.empty()) {
            std::map<std::string, Bytes> attachmentData;
            std::vector<std::string> wanted(neededAttachments.begin(), neededAttachments.end());
            std::vector<std::string> wantedNames;
            wantedNames.reserve(wanted.size());
            for (const auto& a : wanted)
                wantedNames.push_back(kAttachments + a);
            const auto data = _vaults.getContents(vaultId, wantedNames);
            for (size_t i = 0; i < wanted.size(); ++i) {
                // An attachment that is missing or above the size limit gets no entry, which holds
                // back the items that need it.
                if (data[i] && data[i]->size() <= items::kMaxAttachmentBytes)
                    attachmentData.emplace(wanted[i], *data[i]);
            }
            std::vector<items::SyncedWrite> ready;
            for (auto& w : downloads) {
                bool complete = true;
                for (const auto& att : w.item.attachments) {
                    // Not in neededAttachments means the local copy already holds it, so no data
                    // is passed along.
                    if (!neededAttachments.contains(att.id))
                        continue;
                    const auto it = attachmentData.find(att.id);
                    if (it == attachmentData.end()) {
                        complete = false;
                        break;
                    }
                    w.attachmentData.emplace(att.id, it->second);
                }
                if (!complete) {
                    out.warnings.push_back("an attachment of shared item " + w.item.row.id +
                                           " is not at the sync location yet; it comes with a "
                                           "later sync");
                    // Carrying over the old digest, or none if there was none, keeps the remote
                    // copy different from the agreement, so the next run plans this download
                    // again.
                    if (const auto a = agreed.find(kItems + w.item.row.id); a != agreed.end())
                        nextAgreed.insert(*a);
                    continue;
                }
                ready.push_back(std::move(w));
            }
            const auto applied = _items.sync().applySynced(vaultId, ready, {}, {});
            const std::set<std::string> skipped(applied.skipped.begin(), applied.skipped.end());
            for (const auto& w : ready) {
                const std::string& id = w.item.row.id;
                if (skipped.contains(id)) {
                    // Changed here meanwhile: the next run decides again.
                    if (const auto a = agreed.find(kItems + id); a != agreed.end())
                        nextAgreed.insert(*a);
                    continue;
                }
                // Recorded only for items really stored, using the digest of the bytes read from
                // the location.
                nextAgreed[kItems + id] = remote.at(id).digest;
                ++out.downloaded;
            }
        }
        for (const auto& id : removeHere) {
            try {
                _items.writes().permanentlyDeleteItem(id, vaultId);
            } catch (const CoreError& e) {
                // An item already gone is the wanted result, so only other errors stop the run.
                if (e.kind() != CoreError::Kind::notFound)
                    throw;
            }
        }
        // Stored last, after both sides have changed. If it were stored earlier, a failure in
        // between would make unfinished work look agreed, and a missing download could then be
        // read as a deletion here.
        _vaults.setAgreedContent(vaultId, nextAgreed);
        _lastSuccessAt = _account.now();
        _lastError.reset();
    } catch (const CoreError& e) {
        // Only the error is replaced; the time of the last success stays. notFound from the check
        // at the top is recorded here as well.
        _lastError = e.message();
        throw;
    }
    return out;
}

// Takes no lock itself, because sync locks the same non-recursive mutex for each vault.
ContentSyncResult SharedContent::syncAll() {
    ContentSyncResult out;
    std::vector<SharedVaultSummary> shared;
    try {
        shared = _vaults.listMySharedVaults();
    } catch (const CoreError& e) {
        if (e.kind() == CoreError::Kind::notUnlocked)
            throw;
        out.warnings.push_back(e.message());
        return out;
    }
    // Runs before the loop so that a newly shared vault has a local vault to receive its items.
    ensureLocalVaults(shared);
    for (const auto& v : shared) {
        try {
            out.add(sync(v.id));
        } catch (const CoreError& e) {
            // A locked account would fail for each remaining vault too, so it ends the run. The
            // unavailable case below is recognised by its message text, so rewording that message
            // would turn the quiet return into a warning per vault.
            if (e.kind() == CoreError::Kind::notUnlocked)
                throw;
            // No location: sharing waits for sync to be set up; nothing to say on each run.
            if (e.kind() == CoreError::Kind::unavailable &&
                e.message().find("sync not configured") != std::string::npos)
                return out;
            // Other failures stay with their vault, and the loop goes on to the next.
            out.warnings.push_back("shared vault " + v.name + ": " + e.message());
        }
    }
    return out;
}

std::optional<int64_t> SharedContent::lastSuccessAt() const {
    std::lock_guard lock(_mutex);
    return _lastSuccessAt;
}

std::optional<std::string> SharedContent::lastError() const {
    std::lock_guard lock(_mutex);
    return _lastError;
}

}  // namespace core::sharing
