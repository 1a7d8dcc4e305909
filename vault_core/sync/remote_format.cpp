/*
 * Encodes, seals and checks the files kept at the sync location. Manifests, shards, items and
 * attachments are written behind a format byte and sealed with the vault key under a binding that
 * names their kind, row, vault and key generation. Opening reverses this and then compares the ids
 * inside with the expected ones. The key file is encoded in the clear, with each vault's key and
 * name sealed under the account key; decodeKeyFile() checks its structure and returns the tag
 * without comparing it.
 */
#include "vault_core/sync/remote_format.h"

#include <sodium.h>

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/sync_stores/digest.h"

namespace core::sync::remote {

namespace {

// Contexts of the keys derived from the account key and the vault keys.
constexpr char kTagContext[8] = {'t', 's', 'y', 'n', 'c', 't', 'a', 'g'};
// Eight letters without a closing zero, like the one above. Changing either gives other derived
// keys, so tags or hashes made before would no longer match.
constexpr char kContentContext[8] = {'t', 's', 'y', 'n', 'c', 'h', 's', 'h'};

template <class T>
std::vector<uint8_t> encodeWithFormat(const T& value) {
    wire::Writer w;
    w.u8(kFormat);
    wire::put(w, value);
    return w.toVector();
}

template <class T>
T decodeWithFormat(std::span<const uint8_t> bytes, const std::string& what) {
    try {
        wire::Reader r(bytes);
        // Tested before the value is decoded, so a file in another format asks for an update
        // instead of being reported as damaged. The handler below catches DecodeError and lets
        // this error through.
        if (r.u8() != kFormat) {
            throw CoreError::corrupted(what +
                                       " at the sync location was written in another format; "
                                       "update Tessaro on every device");
        }
        T value = wire::get<T>(r);
        // Bytes left over mean that the input is not exactly one value, so it is refused as a
        // whole.
        if (r.remaining() != 0)
            throwIntegrity(what);
        return value;
    } catch (const wire::DecodeError&) {
        throwIntegrity(what);
    }
}

template <class T>
std::vector<uint8_t> sealed(const crypto::SecretBytes& key, const crypto::RowBinding& binding,
                            const T& value) {
    auto plain = encodeWithFormat(value);
    auto out = crypto::seal(key, binding, plain);
    // The encoded value is plaintext, so its buffer is overwritten before the memory is given
    // back.
    sodium_memzero(plain.data(), plain.size());
    return out;
}

template <class T>
T opened(const crypto::SecretBytes& key, const crypto::RowBinding& binding,
         std::span<const uint8_t> bytes, const std::string& what) {
    auto plain = crypto::open(key, binding, bytes);
    if (!plain)
        throwIntegrity(what);
    // Wipes the decrypted text on return and also when decoding throws. Declared after plain, it
    // is destroyed first, while the string it refers to still exists.
    struct Wipe {
        std::string& s;
        ~Wipe() { sodium_memzero(s.data(), s.size()); }
    } wipe{*plain};
    return decodeWithFormat<T>(
        std::span(reinterpret_cast<const uint8_t*>(plain->data()), plain->size()), what);
}

// Sealing and opening must build the same five values. The column keeps the kinds of file apart
// and the row tells one file of a kind from another.
crypto::RowBinding binding(const VaultSeal& v, std::string_view column, std::string_view row) {
    return {"sync", column, row, v.vaultUuid, v.keyGeneration};
}

crypto::RowBinding accountBinding(const KeyFileBody& body, std::string_view column,
                                  std::string_view row) {
    // The account id stands where sealed vault files have the vault id; the vault id goes into the
    // row instead.
    return {"sync", column, row, body.accountId, body.keyGeneration};
}

}  // namespace

// Must not return: callers go on as if their check had held, as openVaultKey() does when it
// dereferences the key right after.
void throwIntegrity(const std::string& what) {
    throw CoreError::corrupted("integrity check failed: " + what +
                               " at the sync location does not match what its index says; it "
                               "was changed or replaced outside Tessaro");
}

std::string vaultFolder(const std::string& vaultUuid) {
    return vaultUuid + "/";
}

std::string manifestName(const std::string& vaultUuid) {
    return vaultUuid + "/sync.manifest";
}

std::string shardName(const std::string& vaultUuid, uint16_t shard, const std::string& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Two hex digits from the low eight bits: shard 171 gives "ab" and shard 5 gives "05".
    // shardOf() returns one byte, so its numbers fit.
    const std::string nn{kDigits[(shard >> 4) & 15], kDigits[shard & 15]};
    return vaultUuid + "/index/" + nn + "-" + hash;
}

std::string itemName(const std::string& vaultUuid, const std::string& itemId,
                     const std::string& hash) {
    return vaultUuid + "/items/" + itemId + "-" + hash;
}

std::string attachmentName(const std::string& vaultUuid, const std::string& attachmentId,
                           const std::string& hash) {
    return vaultUuid + "/attachments/" + attachmentId + "-" + hash;
}

// The first digest byte gives a shard from 0 to 255. The digest has no key, so the same id lands
// in the same shard on every device. The length of 16 matters too: BLAKE2b mixes the output length
// into the digest, so another length would move ids and openShard() would refuse the stored
// entries.
uint16_t shardOf(std::string_view itemId) {
    crypto::ensureInitialized();
    uint8_t digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(itemId.data()),
                       itemId.size(), nullptr, 0);
    return digest[0];
}

std::string hashOf(std::span<const uint8_t> sealedBytes) {
    // Sixteen bytes make 32 hex characters, the length that the open functions demand of stored
    // hashes.
    return digestHex(sealedBytes, 16);
}

// Ids become parts of file names, so a slash or a dot is refused: "../x" fails on its first
// character. A length of 64 passes, 65 and 0 do not.
bool isValidId(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// --------------------------------------------------------------- key file

std::vector<uint8_t> encodeKeyFile(const KeyFile& file) {
    wire::Writer w;
    w.u8(kFormat);
    wire::put(w, file.body);
    wire::put(w, file.tag);
    return w.toVector();
}

KeyFile decodeKeyFile(std::span<const uint8_t> bytes) {
    try {
        wire::Reader r(bytes);
        if (r.u8() != kFormat) {
            throw CoreError::corrupted(
                "the key file at the sync location was written in another format; update "
                "Tessaro on every device");
        }
        KeyFile out;
        out.body = wire::get<KeyFileBody>(r);
        // A key file written without a tag ends after its body.
        if (r.remaining() != 0)
            out.tag = wire::get<std::optional<std::vector<uint8_t>>>(r);
        if (r.remaining() != 0)
            throwIntegrity("the key file");
        // These ids later name folders, so one bad id refuses the whole key file.
        for (const auto& v : out.body.vaults) {
            if (!isValidId(v.vaultUuid))
                throwIntegrity("the key file");
        }
        if (out.body.accountId.empty())
            throwIntegrity("the key file");
        return out;
    } catch (const wire::DecodeError&) {
        throwIntegrity("the key file");
    }
}

// Covers the body without the format byte or the tag itself. The body is encoded anew, so a change
// in its encoding also changes the tag. The derived key keeps tagging apart from the account key's
// use in sealing.
std::vector<uint8_t> keyFileTag(const crypto::SecretBytes& accountKey, const KeyFileBody& body) {
    const auto key = subkey(accountKey, 1, kTagContext);
    wire::Writer w;
    wire::put(w, body);
    return keyedDigest(key, w.toVector());
}

crypto::SecretBytes openVaultKey(const crypto::SecretBytes& accountKey, const KeyFileBody& body,
                                 const VaultKeyRecord& vault) {
    // The columns "vault_key" and "vault_name" differ, so a sealed name put in the place of a key
    // does not match the binding.
    auto key = crypto::openSecret(accountKey, accountBinding(body, "vault_key", vault.vaultUuid),
                                  vault.keyWrap);
    if (!key)
        throwIntegrity("the key of vault " + vault.vaultUuid);
    return std::move(*key);
}

std::string openVaultName(const crypto::SecretBytes& accountKey, const KeyFileBody& body,
                          const VaultKeyRecord& vault) {
    auto name =
        crypto::open(accountKey, accountBinding(body, "vault_name", vault.vaultUuid), vault.name);
    if (!name)
        throwIntegrity("the name of vault " + vault.vaultUuid);
    return std::move(*name);
}

VaultKeyRecord wrapVaultKey(const crypto::SecretBytes& accountKey, const std::string& accountId,
                            uint64_t keyGeneration, const std::string& vaultUuid,
                            const crypto::SecretBytes& vaultKey, const std::string& vaultName) {
    // Filled with just the two fields accountBinding() reads, so wrapping and opening share one
    // way of building the binding.
    KeyFileBody body;
    body.accountId = accountId;
    body.keyGeneration = keyGeneration;
    return {vaultUuid,
            crypto::seal(accountKey, accountBinding(body, "vault_key", vaultUuid), vaultKey.span()),
            crypto::seal(accountKey, accountBinding(body, "vault_name", vaultUuid), vaultName)};
}

// ------------------------------------------------------------ sealed files

std::vector<uint8_t> sealManifest(const VaultSeal& v, const Manifest& m) {
    // A vault has one manifest, so there is no row number and the account id serves as the row.
    return sealed(v.vaultKey, binding(v, "manifest", v.accountId), m);
}

Manifest openManifest(const VaultSeal& v, std::span<const uint8_t> bytes) {
    Manifest m = opened<Manifest>(v.vaultKey, binding(v, "manifest", v.accountId), bytes,
                                  "the index (sync.manifest)");
    if (m.vaultUuid != v.vaultUuid || m.accountId != v.accountId ||
        m.keyGeneration != v.keyGeneration) {
        throwIntegrity("the index (sync.manifest)");
    }
    // One shard number out of range or one hash of the wrong length refuses the whole manifest.
    for (const auto& s : m.shards) {
        if (s.shard >= kShardCount || s.hash.size() != 32)
            throwIntegrity("the index (sync.manifest)");
    }
    return m;
}

std::vector<uint8_t> sealShard(const VaultSeal& v, const Shard& s) {
    // The row is the decimal number, "171" for shard 171, whereas the file name has "ab".
    // openShard() must build the same text.
    return sealed(v.vaultKey, binding(v, "shard", std::to_string(s.shard)), s);
}

Shard openShard(const VaultSeal& v, uint16_t shard, std::span<const uint8_t> bytes) {
    const std::string what = "part " + std::to_string(shard) + " of the index";
    Shard s = opened<Shard>(v.vaultKey, binding(v, "shard", std::to_string(shard)), bytes, what);
    if (s.shard != shard || s.vaultUuid != v.vaultUuid)
        throwIntegrity(what);
    for (const auto& e : s.entries) {
        // An entry has to sit in the shard its id hashes to; one filed elsewhere would be missed
        // by a lookup through shardOf().
        if (!isValidId(e.itemId) || shardOf(e.itemId) != shard || e.hash.size() != 32)
            throwIntegrity(what);
    }
    return s;
}

std::vector<uint8_t> sealItem(const VaultSeal& v, const ItemRecord& item) {
    return sealed(v.vaultKey, binding(v, "item", item.itemId), item);
}

ItemRecord openItem(const VaultSeal& v, const std::string& itemId, std::span<const uint8_t> bytes) {
    const std::string what = "the file of item " + itemId;
    ItemRecord item = opened<ItemRecord>(v.vaultKey, binding(v, "item", itemId), bytes, what);
    if (item.itemId != itemId)
        throwIntegrity(what);
    // The id and hash of an attachment are the parts attachmentName() builds a path from, so both
    // are checked before the record is handed out.
    for (const auto& a : item.attachments) {
        if (!isValidId(a.id) || a.hash.size() != 32)
            throwIntegrity(what);
    }
    return item;
}

std::vector<uint8_t> sealAttachment(const VaultSeal& v, const AttachmentFile& file) {
    return sealed(v.vaultKey, binding(v, "attachment", file.attachmentId), file);
}

AttachmentFile openAttachment(const VaultSeal& v, const std::string& attachmentId,
                              std::span<const uint8_t> bytes) {
    const std::string what = "attachment " + attachmentId;
    AttachmentFile f =
        opened<AttachmentFile>(v.vaultKey, binding(v, "attachment", attachmentId), bytes, what);
    // Compares the id stored inside with the one asked for, as openItem() does.
    if (f.attachmentId != attachmentId)
        throwIntegrity(what);
    return f;
}

crypto::SecretBytes contentKey(const crypto::SecretBytes& vaultKey) {
    // Uses another number and context than the key file tag, so the two derived keys serve
    // separate purposes.
    return subkey(vaultKey, 2, kContentContext);
}

std::vector<uint8_t> contentHash(const crypto::SecretBytes& contentKey, const ItemRecord& item) {
    // Works on a copy with the version set to 0 and the attachment hashes emptied, so records that
    // differ just there hash alike: versions 3 and 7 of the same content give one result. Other
    // attachment fields, such as the id, still count.
    ItemRecord canonical = item;
    canonical.version = 0;
    for (auto& a : canonical.attachments)
        a.hash.clear();
    wire::Writer w;
    wire::put(w, canonical);
    auto bytes = w.toVector();
    auto out = keyedDigest(contentKey, bytes);
    // The buffer holds the item in the clear, so it is overwritten once the digest is made.
    sodium_memzero(bytes.data(), bytes.size());
    return out;
}

}  // namespace core::sync::remote
