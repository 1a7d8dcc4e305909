// The vaults of the account: list, create, rename, delete, restore, purge,
// and the active vault.

#include "vault_core/account/account.h"
#include "vault_core/account/account_record.h"
#include "vault_core/crypto/random.h"
#include "vault_core/store/database.h"
#include "vault_core/store/schema.h"

namespace core {

using crypto::SecretBytes;
using store::Database;

namespace {

// condition is pasted into the SQL text, so it must be a literal from this code and not user
// input; the vault id is bound as a parameter. An empty condition counts trashed items too.
uint32_t countItems(Database& db, const std::string& vaultId, const char* condition) {
    auto s =
        db.query(std::string("SELECT count(*) FROM items WHERE vault_id = ?") + condition, vaultId);
    // count(*) yields one row even when nothing matches, so the result of step needs no check.
    s.step();
    return static_cast<uint32_t>(s.int64(0));
}

// The name is sealed for this id and version together. A change of the version without resealing
// the name would make it unreadable.
std::string vaultName(const Session& session, const VaultRow& v) {
    return session.openForAccount(vaultNameBinding(v.id, v.version), v.name);
}

// Returns the trimmed name, which is the one to store: "  Work " becomes "Work". A name of nothing
// but spaces ends up empty and is refused.
std::string validVaultName(const std::string& name) {
    std::string trimmed = trimmedText(name, "vault name", kMaxVaultNameChars);
    if (trimmed.empty())
        throw CoreError::invalidInput("vault name is empty; type a name");
    return trimmed;
}

VaultRow requireLiveVault(Database& db, const std::string& id) {
    auto v = loadVault(db, id);
    // A missing vault and a deleted one give the same error, so callers cannot tell them apart.
    if (!v || v->deletedAt)
        throw CoreError::notFound();
    return std::move(*v);
}

VaultRow requireDeletedVault(Database& db, const std::string& id) {
    auto v = loadVault(db, id);
    // The reverse of requireLiveVault: a live vault counts as not found, which keeps restore and
    // purge away from vaults in use.
    if (!v || !v->deletedAt)
        throw CoreError::notFound();
    return std::move(*v);
}

std::string activeVaultId(Database& db) {
    auto record = loadAccount(db);
    // No account record means that no vault was created yet. currentVaultId answers that case with
    // the default id instead of an error.
    if (!record)
        throw CoreError::notFound();
    return record->activeVaultId;
}

}  // namespace

std::optional<std::string> Account::accountFingerprint() {
    // Needs no session, so it also works while locked. It is empty before the account exists.
    return _store.read([](Database& db) -> std::optional<std::string> {
        auto record = loadAccount(db);
        if (!record)
            return std::nullopt;
        return record->fingerprint;
    });
}

std::string Account::newVaultId() {
    // The id is not looked up or reserved here; createNamedVault refuses one that is already
    // taken.
    return "v_" + crypto::randomToken(16);
}

std::string Account::currentVaultId() {
    return _store.read([](Database& db) {
        auto record = loadAccount(db);
        return record ? record->activeVaultId : std::string(kDefaultVaultId);
    });
}

std::string Account::resolveVaultId(const std::optional<std::string>& vaultId) {
    return _store.read([&](Database& db) {
        // The active id goes through the same live check as a given one.
        const std::string id = vaultId ? *vaultId : activeVaultId(db);
        return requireLiveVault(db, id).id;
    });
}

void Account::setActiveVault(const std::string& id) {
    // Works without a session because start-up picks the vault before the unlock. The check and
    // the update share one write, so the vault cannot be deleted between them.
    _store.write([&](Database& db) {
        if (!loadAccount(db))
            throw CoreError::notFound();
        requireLiveVault(db, id);
        db.run("UPDATE account SET active_vault_id = ? WHERE singleton = 1", id);
    });
}

std::vector<VaultRef> Account::listVaults() {
    // The names are sealed, so listing needs the session. It is entered first and the store inside
    // it, the same nesting as in the other methods that use both.
    return withSession([&](const Session& session) {
        return _store.read([&](Database& db) {
            const std::string active = activeVaultId(db);
            std::vector<VaultRef> out;
            for (const auto& v : loadVaults(db, VaultState::live)) {
                out.push_back({v.id, vaultName(session, v), v.createdAt, v.id == active});
            }
            return out;
        });
    });
}

std::vector<DeletedVault> Account::listDeletedVaults() {
    return withSession([&](const Session& session) {
        return _store.read([&](Database& db) {
            std::vector<DeletedVault> out;
            for (const auto& v : loadVaults(db, VaultState::deleted)) {
                // The count includes trashed items, since a restore brings them back and a purge
                // removes them as well.
                out.push_back(
                    {v.id, vaultName(session, v), *v.deletedAt, countItems(db, v.id, "")});
            }
            return out;
        });
    });
}

VaultRef Account::createNamedVault(const std::string& id, const std::string& name,
                                   const std::string& /*unused*/) {
    // Id and name are checked before the lock is taken, so bad input is reported as such even
    // while locked.
    if (!isValidVaultId(id)) {
        throw CoreError::invalidInput("a vault id is 1 to 64 letters, digits, '-' or '_'");
    }
    const std::string trimmed = validVaultName(name);
    // Held exclusively to the end, because the session gains a key and must stay in step with the
    // database.
    std::unique_lock lock(_sessionMutex);
    if (!_session)
        throw CoreError::notUnlocked();
    SecretBytes key = SecretBytes::random(crypto::kKeySize);
    const int64_t created = now();
    const bool active = _store.write([&](Database& db) {
        // loadVault also finds deleted vaults, so an id stays taken until its vault is purged.
        if (loadVault(db, id))
            throw CoreError::alreadyExists();
        insertVault(db, newVaultRow(id, trimmed, nextVaultPosition(db), created,
                                    _session->accountKey(), _session->keyGeneration(), key));
        // The new vault is not made active. This is true just when the account's active id already
        // named it.
        return activeVaultId(db) == id;
    });
    // Done after the write, so a failed insert leaves no key behind for a vault that was not
    // stored. The key is moved out here, so this must be its last use.
    _session->addVault(id, std::move(key));
    return {id, trimmed, created, active};
}

void Account::renameVault(const std::string& id, const std::string& name) {
    const std::string trimmed = validVaultName(name);
    withSession([&](const Session& session) {
        _store.write([&](Database& db) {
            const VaultRow v = requireLiveVault(db, id);
            // The name must be sealed for the new version and both stored in one update. For a
            // vault at version 3, the name is sealed for 4 and the row then says 4.
            const uint64_t version = v.version + 1;
            db.run("UPDATE vaults SET name = ?, version = ?, updated_at = ? WHERE id = ?",
                   session.sealForAccount(vaultNameBinding(id, version), trimmed), version, now(),
                   id);
        });
    });
}

void Account::deleteVault(const std::string& id) {
    // Exclusive, because the vault's key is taken out of the session at the end.
    std::unique_lock lock(_sessionMutex);
    if (!_session)
        throw CoreError::notUnlocked();
    if (id == kDefaultVaultId)
        throw CoreError::invalidInput("default vault cannot be deleted");
    _store.write([&](Database& db) {
        requireLiveVault(db, id);
        // Read before the update, so the list still contains the vault being deleted. A size of 1
        // therefore means that it is the last one.
        const auto live = loadVaults(db, VaultState::live);
        if (live.size() <= 1) {
            throw CoreError::invalidInput(
                "the only vault cannot be deleted; create another vault first");
        }
        const int64_t at = now();
        // Marks the row and leaves the items and the wrapped key in place, so that a restore
        // remains possible.
        db.run("UPDATE vaults SET deleted_at = ?, updated_at = ? WHERE id = ?", at, at, id);
        if (activeVaultId(db) == id) {
            // Fall back to the default vault, else to the first vault left.
            std::string next;
            for (const auto& v : live) {
                if (v.id == id)
                    continue;
                // The first other vault is taken, and the default one replaces it when met.
                // Deleting b from b, c, default gives c and then default; without a default vault
                // it stays c. next cannot be empty, as at least two vaults were live.
                if (next.empty() || v.id == kDefaultVaultId)
                    next = v.id;
            }
            db.run("UPDATE account SET active_vault_id = ? WHERE singleton = 1", next);
        }
    });
    // Once the deletion is stored, the session forgets the key, so the vault's rows can no longer
    // be opened or added to.
    _session->removeVault(id);
}

std::string Account::restoreDeletedVault(const std::string& id) {
    std::unique_lock lock(_sessionMutex);
    if (!_session)
        throw CoreError::notUnlocked();
    SecretBytes key = _store.write([&](Database& db) {
        const VaultRow v = requireDeletedVault(db, id);
        std::optional<SecretBytes> opened;
        if (v.keyWrap) {
            // The wrap is bound to the current key generation. A rotation must therefore wrap the
            // keys of deleted vaults again, or they could not be restored afterwards.
            opened = crypto::openSecret(_session->accountKey(),
                                        vaultKeyBinding(id, _session->keyGeneration()), *v.keyWrap);
        }
        if (!opened)
            throw CoreError::invalidInput("deleted vault cannot be restored");
        // Reached once the key has been opened. A missing or unreadable wrap throws above and
        // leaves the vault deleted.
        db.run("UPDATE vaults SET deleted_at = NULL, updated_at = ? WHERE id = ?", now(), id);
        return std::move(*opened);
    });
    // The key joins the session after the write has succeeded, in the same order as in
    // createNamedVault.
    _session->addVault(id, std::move(key));
    return id;
}

void Account::purgeDeletedVault(const std::string& id) {
    // The session itself is not used; entering it makes the call fail while locked.
    withSession([&](const Session&) {
        _store.write([&](Database& db) {
            // A live vault is refused here, so it has to be deleted before it can be purged.
            requireDeletedVault(db, id);
            // Items, history and attachments go with it (foreign keys cascade).
            db.run("DELETE FROM vaults WHERE id = ?", id);
        });
    });
}

VaultInfoDto Account::getVaultInfo() {
    return withSession([&](const Session& session) {
        return _store.read([&](Database& db) {
            // The active vault is described, and it is checked to be live first.
            const VaultRow v = requireLiveVault(db, activeVaultId(db));
            VaultInfoDto info;
            info.vaultId = v.id;
            info.schemaVersion = store::kSchemaVersion;
            info.createdAt = v.createdAt;
            info.updatedAt = v.updatedAt;
            info.name = vaultName(session, v);
            // Both counts in one pass over the vault's rows (asked for right after an unlock,
            // beside the opening of the items).
            auto counts =
                db.query("SELECT count(*), count(deleted_at) FROM items WHERE vault_id = ?", v.id);
            counts.step();
            // count(deleted_at) skips nulls, so it gives the trashed rows. With 12 rows of which 3
            // are trashed, trashCount is 3 and itemCount is 12 - 3 = 9.
            info.trashCount = static_cast<uint32_t>(counts.int64(1));
            info.itemCount = static_cast<uint32_t>(counts.int64(0)) - info.trashCount;
            auto s = db.query("SELECT count(*) FROM attachments WHERE vault_id = ?", v.id);
            s.step();
            info.attachmentCount = static_cast<uint32_t>(s.int64(0));
            return info;
        });
    });
}

uint32_t Account::vaultItemCount(const std::string& vaultId) {
    return withSession([&](const Session&) {
        return _store.read([&](Database& db) {
            // Without this check an unknown or deleted vault would give a number instead of
            // notFound.
            requireLiveVault(db, vaultId);
            return countItems(db, vaultId, " AND deleted_at IS NULL");
        });
    });
}

}  // namespace core
