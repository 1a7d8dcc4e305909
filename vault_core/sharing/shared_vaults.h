#pragma once

// Shared vaults: several accounts holding one vault through a sync location
// they all reach.
//
// Identity: turning sharing on makes an X25519 key pair (for receiving vault
// keys) and an Ed25519 key pair (for signing) on this device, kept sealed
// under the account key, which only the master password opens. Publishing
// writes the public half, self-signed, to identities/<hash of user id>.
// Fetching another account's identity checks its signature and pins its
// keys on first use; a later fetch with other keys answers pinState
// "changed" and leaves the pin alone until it is cleared.
//
// A shared vault at the location, under shared/<vault id>/:
//   manifest          the members and roles, signed by an owner or admin and
//                     sealed under the vault's current key (epoch)
//   keys/<member>     that key, sealed to the member's X25519 key
//   data/<name>       content, sealed under the key of its epoch
// and invites/<member>/<vault id> tells a member where to look. The location
// sees only ciphertext and hashed names.
//
// Removing a member drops them from the manifest and deletes their key copy;
// with rotation the vault also gets a new key, every content blob is sealed
// again under it and the remaining members get copies. The removed member finds
// removed/<member>, signed by the one who removed them and sealed under the key
// they hold, so their device lets the vault go; a key copy that merely vanished,
// or a manifest signed by anyone this device does not already trust for the
// vault, changes nothing here and is reported (listSharedMembers fails with it).
//
// The location is any sync back-end (sync::BlobStore): the names are the
// same in each, so accounts that reach the same files through different
// back-ends share. Operations with a master password check it first
// (invalidCredentials). Without a sync location the ones that must reach it
// fail with unavailable "sync not configured ..."; one that fails to reach
// it changes nothing on this device. Thread-safe.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/sync_stores/blob_store.h"
#include "wire_codec/schema/exchange_types.h"
#include "wire_codec/schema/std_side.h"

namespace core::sharing {

// The records this module answers with, as the bridge carries them.
using IdentityInfo = wire::schema::IdentityInfo<wire::schema::StdSide>;
using MemberInfo = wire::schema::MemberInfo<wire::schema::StdSide>;
using SharedVaultSummary = wire::schema::SharedVaultSummary<wire::schema::StdSide>;

using sync::BlobStore;

// The sync location of this account, or null while none is configured.
// Called with the session the operation holds (sessions do not nest); the
// store it answers is used only while that hold lasts.
using StorageResolver = std::function<std::shared_ptr<BlobStore>(const Session&)>;

class SharedVaults {
public:
    SharedVaults(Account& account, StorageResolver storage);

    // The location can change later (the core gives it the folder the active vault syncs to:
    // syncLocationOf in sync_location.h).
    void setStorage(StorageResolver storage);

    IdentityInfo enableSharing(const std::string& userId, const std::string& masterPassword,
                               const std::optional<std::string>& displayName);
    std::optional<IdentityInfo> getSelfIdentity();
    void publishSelfIdentity(const std::string& masterPassword);
    IdentityInfo rotateSelfIdentity(const std::string& masterPassword);
    IdentityInfo fetchRemoteIdentity(const std::string& accountId);
    void clearIdentityPin(const std::string& accountId);

    SharedVaultSummary createSharedVault(const std::string& userId,
                                         const std::string& masterPassword,
                                         const std::string& name);
    std::vector<SharedVaultSummary> listMySharedVaults();
    std::vector<MemberInfo> listSharedMembers(const std::string& vaultId);
    MemberInfo addSharedMember(const std::string& userId, const std::string& masterPassword,
                               const std::string& vaultId, const std::string& memberAccountId,
                               const std::string& memberX25519, const std::string& memberEd25519,
                               const std::string& role);
    void removeSharedMember(const std::string& userId, const std::string& masterPassword,
                            const std::string& vaultId, const std::string& memberAccountId,
                            bool rotateKey);

    // Content of a shared vault at the location, sealed under its current
    // key: what the sync engine writes and reads. notFound for a vault this
    // account is not in or a missing blob.
    void putContent(const std::string& vaultId, const std::string& name,
                    std::span<const uint8_t> content);
    std::vector<uint8_t> getContent(const std::string& vaultId, const std::string& name);
    // The same for many files at once, after one look at the vault: one value per name,
    // none for a file that is missing or sealed under a key this account does not hold.
    std::vector<std::optional<std::vector<uint8_t>>> getContents(
        const std::string& vaultId, const std::vector<std::string>& names);
    void putContents(const std::string& vaultId,
                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);
    void removeContent(const std::string& vaultId, const std::string& name);
    // The names under `prefix` ("items/"), relative to the vault's content.
    std::vector<std::string> listContent(const std::string& vaultId, const std::string& prefix);

    // What this device and the location last agreed on, per content name (a digest of the
    // content), kept sealed with the vault's record. Empty for a vault this device does not
    // hold.
    std::map<std::string, std::string> agreedContent(const std::string& vaultId);
    void setAgreedContent(const std::string& vaultId,
                          const std::map<std::string, std::string>& agreed);
    // Whether this device holds the record of that shared vault (this account is in it).
    bool holds(const std::string& vaultId);

private:
    struct Identity;
    struct VaultState;

    std::shared_ptr<BlobStore> storageFor(const Session& s);
    std::shared_ptr<BlobStore> requireStorage(const Session& s);
    std::optional<Identity> loadIdentity(const Session& s);
    void storeIdentity(const Session& s, const Identity& id);
    Identity requireIdentity(const Session& s, const std::optional<std::string>& userId);
    std::optional<VaultState> loadVault(const Session& s, const std::string& vaultId);
    void storeVault(const Session& s, const VaultState& v);
    void dropVault(const std::string& vaultId);
    // Writes the manifest and key copies of the vault (after a change).
    void publishVault(BlobStore& store, const Identity& me, VaultState& v);
    struct Fetched;
    // Reads the vault as the location has it: a newer state when trusted, this account's
    // removal when an owner or admin this device trusts signed it, and what is wrong.
    Fetched fetchVault(BlobStore& store, const Session& s, const Identity& me,
                       const std::string& vaultId, const std::optional<VaultState>& known);
    // Whether the location holds a notice, signed by an owner or admin of `known`, that this
    // account was taken out of the vault after that state.
    bool removalSigned(BlobStore& store, const Identity& me, const VaultState& known);
    // Writes that notice for a member taken out of `before` (the state they last held, whose
    // key they can open it with) by the change to `newVersion`.
    void publishRemoval(BlobStore& store, const Identity& me, const VaultState& before,
                        const std::string& memberAccountId, uint64_t newVersion);
    // Takes what the location holds of the vault into this device's record. A vault once
    // held keeps its owner, members and keys until a change signed by a key this device
    // already trusts; what is wrong at the location is answered (the record stays). With
    // `store` null (no location) nothing is refreshed.
    std::optional<CoreError> refreshVault(BlobStore* store, const Session& s,
                                          const std::string& vaultId);
    // The vault as just refreshed; notFound when this account is not in it,
    // invalidInput unless it is its owner or an admin (`action` names what
    // was refused).
    std::optional<VaultState> managedVault(BlobStore& store, const Session& s, const Identity& me,
                                           const std::string& vaultId, const std::string& action);
    std::optional<std::vector<uint8_t>> pinnedSigningKey(const Session& s,
                                                         const std::string& accountId);

    Account& _account;
    std::mutex _mutex;
    StorageResolver _storage;  // guarded by _mutex
};

}  // namespace core::sharing
