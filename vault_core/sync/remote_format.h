#pragma once

// What a sync location holds. One account per location; its vaults each in
// a folder named by the vault's sync id (a UUID):
//
//   tessaro.keys                    the key file, in the clear but tagged:
//                                   account id, key generation, the Argon2id
//                                   settings and the account key wrapped by
//                                   the master password, and per vault its
//                                   key and name wrapped by the account key
//   <vault>/sync.manifest           the index root: sealed, names the shards
//   <vault>/index/<nn>-<hash>       256 shards of the index (item, content
//                                   digest, version, time), sealed
//   <vault>/items/<id>-<hash>       one item, sealed
//   <vault>/attachments/<id>-<hash> one attachment, sealed
//
// Every file but the key file is sealed with the vault's key
// (XChaCha20-Poly1305) and bound to its place (vault, item, shard, key
// generation), so a file swapped for another fails to open. Files are never
// rewritten: a new content is a new name carrying the digest of its bytes,
// and the manifest, replaced in one compare-and-swap, is the only commit.
// A reader checks every digest it follows, so a file replaced behind the
// index is refused instead of believed.
//
// The key file carries a tag, a keyed digest under the account key: a device
// that holds the keys detects a changed key file ("version tag does not
// match") and one written by a version that does not tag it ("lost its
// version tag").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/items/stored_item.h"
#include "wire_codec/typed.h"

namespace core::sync::remote {

inline constexpr uint8_t kFormat = 1;
inline constexpr const char* kKeyFileName = "tessaro.keys";
inline constexpr uint16_t kShardCount = 256;

struct KdfRecord {
    int32_t algorithm = 0;
    uint64_t opsLimit = 0;
    uint64_t memLimit = 0;
    WIRE_RECORD(KdfRecord, algorithm, opsLimit, memLimit)
};

struct VaultKeyRecord {
    std::string vaultUuid;
    std::vector<uint8_t> keyWrap;  // the vault key under the account key
    std::vector<uint8_t> name;     // the vault name under the account key
    WIRE_RECORD(VaultKeyRecord, vaultUuid, keyWrap, name)
};

struct KeyFileBody {
    std::string accountId;
    uint64_t keyGeneration = 0;
    KdfRecord kdf;
    std::vector<uint8_t> kdfSalt;
    // The account key under the master password, bound as the account's own
    // password wrap, so a joining device can keep it as it is.
    std::vector<uint8_t> passwordWrap;
    int64_t passwordSetAt = 0;  // ms
    std::string fingerprint;
    std::vector<VaultKeyRecord> vaults;
    WIRE_RECORD(KeyFileBody, accountId, keyGeneration, kdf, kdfSalt, passwordWrap, passwordSetAt,
                fingerprint, vaults)
};

struct KeyFile {
    KeyFileBody body;
    std::optional<std::vector<uint8_t>> tag;
};

struct ShardRef {
    uint16_t shard = 0;
    std::string hash;
    uint32_t count = 0;
    WIRE_RECORD(ShardRef, shard, hash, count)
};

struct Manifest {
    std::string accountId;
    std::string vaultUuid;
    uint64_t keyGeneration = 0;
    // Changes when a device republishes its index from scratch.
    std::string indexId;
    // Raised by every commit.
    uint64_t generation = 0;
    int64_t writtenAt = 0;  // ms, the writer's clock
    std::vector<ShardRef> shards;
    WIRE_RECORD(Manifest, accountId, vaultUuid, keyGeneration, indexId, generation, writtenAt,
                shards)
};

struct IndexEntry {
    std::string itemId;
    std::string hash;                  // of the item file
    std::vector<uint8_t> contentHash;  // keyed digest of the item's content
    uint32_t version = 0;
    int64_t updatedAt = 0;
    WIRE_RECORD(IndexEntry, itemId, hash, contentHash, version, updatedAt)
};

struct Shard {
    std::string vaultUuid;
    uint16_t shard = 0;
    std::vector<IndexEntry> entries;
    WIRE_RECORD(Shard, vaultUuid, shard, entries)
};

struct RemoteAttachment {
    std::string id;
    std::string fileName;
    std::string mimeType;
    int64_t size = 0;
    int64_t createdAt = 0;
    std::string hash;  // of the attachment file
    WIRE_RECORD(RemoteAttachment, id, fileName, mimeType, size, createdAt, hash)
};

struct ItemRecord {
    std::string itemId;
    uint32_t version = 0;
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
    std::optional<int64_t> archivedAt;
    std::optional<int64_t> deletedAt;
    bool favorite = false;
    bool watchtowerIgnored = false;
    bool aiReadable = false;
    bool aiUseOnly = false;
    items::StoredHead head;
    items::StoredBody body;
    std::vector<RemoteAttachment> attachments;
    WIRE_RECORD(ItemRecord, itemId, version, createdAt, updatedAt, archivedAt, deletedAt, favorite,
                watchtowerIgnored, aiReadable, aiUseOnly, head, body, attachments)
};

struct AttachmentFile {
    std::string itemId;
    std::string attachmentId;
    std::vector<uint8_t> data;
    WIRE_RECORD(AttachmentFile, itemId, attachmentId, data)
};

// --- names
std::string vaultFolder(const std::string& vaultUuid);
std::string manifestName(const std::string& vaultUuid);
std::string shardName(const std::string& vaultUuid, uint16_t shard, const std::string& hash);
std::string itemName(const std::string& vaultUuid, const std::string& itemId,
                     const std::string& hash);
std::string attachmentName(const std::string& vaultUuid, const std::string& attachmentId,
                           const std::string& hash);
// The shard an item's entry lives in.
uint16_t shardOf(std::string_view itemId);
// The digest part of a file name ("<id>-<hash>"): the file's content digest.
std::string hashOf(std::span<const uint8_t> sealed);
// Ids that arrive from a sync location must be UUID-like before they are used.
bool isValidId(std::string_view id);

// --- the key file
std::vector<uint8_t> encodeKeyFile(const KeyFile& file);
// corrupted when the bytes are not a key file of this format.
KeyFile decodeKeyFile(std::span<const uint8_t> bytes);
std::vector<uint8_t> keyFileTag(const crypto::SecretBytes& accountKey, const KeyFileBody& body);
// The vault key and name of one vault of the key file, opened with the account key.
crypto::SecretBytes openVaultKey(const crypto::SecretBytes& accountKey, const KeyFileBody& body,
                                 const VaultKeyRecord& vault);
std::string openVaultName(const crypto::SecretBytes& accountKey, const KeyFileBody& body,
                          const VaultKeyRecord& vault);
VaultKeyRecord wrapVaultKey(const crypto::SecretBytes& accountKey, const std::string& accountId,
                            uint64_t keyGeneration, const std::string& vaultUuid,
                            const crypto::SecretBytes& vaultKey, const std::string& vaultName);

// --- sealed files; opening one that does not open, or does not belong where
// it was found, throws corrupted with "integrity check failed".
struct VaultSeal {
    const crypto::SecretBytes& vaultKey;
    std::string accountId;
    std::string vaultUuid;
    uint64_t keyGeneration = 0;
};
std::vector<uint8_t> sealManifest(const VaultSeal& v, const Manifest& m);
Manifest openManifest(const VaultSeal& v, std::span<const uint8_t> sealed);
std::vector<uint8_t> sealShard(const VaultSeal& v, const Shard& s);
Shard openShard(const VaultSeal& v, uint16_t shard, std::span<const uint8_t> sealed);
std::vector<uint8_t> sealItem(const VaultSeal& v, const ItemRecord& item);
ItemRecord openItem(const VaultSeal& v, const std::string& itemId, std::span<const uint8_t> sealed);
std::vector<uint8_t> sealAttachment(const VaultSeal& v, const AttachmentFile& file);
AttachmentFile openAttachment(const VaultSeal& v, const std::string& attachmentId,
                              std::span<const uint8_t> sealed);

// The keyed digest that tells whether two copies of an item hold the same
// content: everything but the version and the file digests of attachments.
// Its key comes from the vault key (derive it once per run: guarded memory
// costs system calls).
crypto::SecretBytes contentKey(const crypto::SecretBytes& vaultKey);
std::vector<uint8_t> contentHash(const crypto::SecretBytes& contentKey, const ItemRecord& item);

[[noreturn]] void throwIntegrity(const std::string& what);

}  // namespace core::sync::remote
