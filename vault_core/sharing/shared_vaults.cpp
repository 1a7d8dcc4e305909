/*
 * Lets accounts share vaults through a storage location that is not relied on to be honest: what
 * it returns is bounded in size, opened with a key and checked against a signature before it
 * changes the local record. Each vault has a signed, sealed manifest, one key copy per member and
 * content files, all tied to a key epoch. Public methods take the mutex, open an account session,
 * often refresh the local record from the location, then act on it. Changes to members are
 * published first and stored locally after, so a failed publication leaves the last stored state
 * in force.
 */
#include "vault_core/sharing/shared_vaults.h"

#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "vault_core/common/bounded_json.h"
#include "vault_core/common/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random.h"
#include "vault_core/exchange/text_encoding.h"
#include "vault_core/store/database.h"

namespace core::sharing {
namespace {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::json;
using store::Database;

// The checks compare byte lengths with four times this value, 800, because one UTF-8 character can
// take up to four bytes.
constexpr size_t kMaxNameChars = 200;
// What the location may hand over, before it is parsed: a published identity,
// a member's copy of a vault key, a vault's manifest (its members).
constexpr size_t kMaxIdentityBytes = size_t{64} * 1024;
// Counts the opened text; openKeyCopy() adds the sealed-box overhead when it checks the blob.
constexpr size_t kMaxKeyCopyBytes = size_t{4} * 1024;
// Counts the opened manifest; fetchVault() allows the seal overhead and the 8-byte epoch prefix on
// top of it.
constexpr size_t kMaxManifestBytes = size_t{4} * 1024 * 1024;
// Content files read and written at once while a key is rotated.
constexpr size_t kRotationBatch = 64;

// Marked noreturn so that requireStorage() can go on to use the pointer after its null test.
[[noreturn]] void syncNotConfigured() {
    throw CoreError::unavailable("sync not configured: set up sync in Settings, then try again");
}

// The form in which account ids are compared, hashed and used as pin rows: " USER-1 " becomes
// "user-1". Blank input gives an empty string, which callers that take an id from the user have to
// refuse themselves.
std::string normalized(std::string_view id) {
    size_t a = id.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos)
        return {};
    const size_t b = id.find_last_not_of(" \t\r\n");
    std::string out(id.substr(a, b - a + 1));
    // The cast to unsigned char matters, since tolower() is undefined for the negative values a
    // plain char may hold in UTF-8 text.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Keeps the case, so ids and names are stored and shown as typed; comparing ids goes through
// normalized().
std::string trimmed(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos)
        return {};
    return std::string(s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1));
}

std::string b64(std::span<const uint8_t> b) {
    return exchange::toBase64(b);
}

// Keys are decoded with the length they must have. Signatures are decoded without one, and
// verify() checks their size instead.
std::optional<Bytes> unb64(std::string_view s, size_t expected = 0) {
    return exchange::fromBase64(s, exchange::Base64::standard, expected);
}

// The name of an account at the location: a hash, so the location does not
// list user ids in the clear.
std::string accountHash(const std::string& accountId) {
    // Normalizing first makes every spelling of an id that differs in case or outer blanks lead to
    // the same files. The label is part of the hash, so changing it would give every account new
    // file names and lose the ones already published.
    const std::string n = "tessaro-account-v1:" + normalized(accountId);
    // 16 bytes become 32 hexadecimal digits in the file name.
    Bytes h(16);
    crypto_generichash(h.data(), h.size(), reinterpret_cast<const uint8_t*>(n.data()), n.size(),
                       nullptr, 0);
    return exchange::toHex(h);
}

// 40 hexadecimal digits in groups of four: read aloud to compare.
std::string fingerprint(std::span<const uint8_t> x, std::span<const uint8_t> ed) {
    // The label, the order of the two keys and the 20-byte length all shape the result. Changing
    // one of them alters each fingerprint that people have already compared. The keys have fixed
    // lengths, so they need no separator between them.
    static constexpr std::string_view kLabel = "tessaro-fingerprint-v1";
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 20);
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t*>(kLabel.data()), kLabel.size());
    crypto_generichash_update(&st, x.data(), x.size());
    crypto_generichash_update(&st, ed.data(), ed.size());
    Bytes h(20);
    crypto_generichash_final(&st, h.data(), h.size());
    std::string hex = exchange::toHex(h);
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string out;
    // 40 digits give ten groups with nine spaces, 49 characters in all; the test on i keeps a
    // space from leading the first group.
    for (size_t i = 0; i < hex.size(); i += 4)
        out += (i ? " " : "") + hex.substr(i, 4);
    return out;
}

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string textOfBytes(std::span<const uint8_t> b) {
    return std::string(b.begin(), b.end());
}

// The secret key must have the full length libsodium reads, as nothing here checks it;
// loadIdentity() and generate() both provide that length.
Bytes sign(std::string_view message, std::span<const uint8_t> secretKey) {
    Bytes sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()),
                         message.size(), secretKey.data());
    return sig;
}

// The sizes are tested first because libsodium reads fixed lengths from both pointers; the &&
// stops before the call when a signature or key from the location is short.
bool verify(std::string_view message, std::span<const uint8_t> sig,
            std::span<const uint8_t> publicKey) {
    return sig.size() == crypto_sign_BYTES && publicKey.size() == crypto_sign_PUBLICKEYBYTES &&
           crypto_sign_verify_detached(sig.data(), reinterpret_cast<const uint8_t*>(message.data()),
                                       message.size(), publicKey.data()) == 0;
}

// Writes the lowest byte first whatever the machine's byte order, so devices of different kinds
// read the same epoch: 258 becomes 02 01 followed by six zero bytes.
std::array<uint8_t, 8> le64(uint64_t v) {
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

// The span must hold at least 8 bytes; callers test the blob's size before they cut the prefix
// out. Going from the last byte to the first undoes le64().
uint64_t readLe64(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[static_cast<size_t>(i)];
    return v;
}

// The location's files as shared vaults use them: whole, with no version tag.
std::optional<Bytes> readBlob(BlobStore& store, const std::string& name) {
    auto blob = store.get(name);
    if (!blob)
        return std::nullopt;
    return std::move(blob->data);
}
// No precondition is set because publishVault() writes the same names again at each change, so a
// file that is already there must not stop the put.
void writeBlob(BlobStore& store, const std::string& name, std::span<const uint8_t> content) {
    store.put(name, content, sync::Precondition::none());
}

std::string identityName(const std::string& accountId) {
    return "identities/" + accountHash(accountId);
}
// The slash at the end belongs to the prefix: callers append "manifest", "keys/", "data/" or
// "removed/" directly, and removeSharedMember() counts on its exact length.
std::string vaultPrefix(const std::string& vaultId) {
    return "shared/" + vaultId + "/";
}

// The id becomes part of file paths and may come from a file name at the location. Allowing just
// hexadecimal digits and hyphens, up to 64 of them, keeps slashes and dots out. A malformed id is
// reported as an unknown vault.
void checkVaultId(const std::string& id) {
    if (id.empty() || id.size() > 64 || !std::all_of(id.begin(), id.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
        })) {
        throw CoreError::notFound();
    }
}

// Sealing and opening need the same binding. loadIdentity() rebuilds it from the generation
// column, so that column and the sealed blob have to be written together, as storeIdentity() does.
crypto::RowBinding selfBinding(uint64_t generation) {
    return {"sharing_identity", "identity", "self", "", generation};
}

}  // namespace

// ---------------------------------------------------------------- records

struct SharedVaults::Identity {
    // Kept as the user typed it, apart from outer blanks; comparisons normalize it.
    std::string userId;
    std::optional<std::string> displayName;
    // The x pair receives vault keys sealed to this account; the ed pair signs the published
    // identity, manifests and removal notices.
    Bytes xPublic, xSecret, edPublic, edSecret;
    // Rises by one with each rotation. It lives in the table column and the row binding, not in
    // toJson().
    uint64_t generation = 1;

    // Carries public keys only, so the result may leave the session. The pin state stays empty, as
    // an account does not pin itself here.
    IdentityInfo info() const {
        return {userId,      b64(xPublic), b64(edPublic), fingerprint(xPublic, edPublic),
                displayName, std::nullopt, std::nullopt};
    }
    // Contains both secret keys in plain base64, so its text is meant for sealForAccount() alone
    // and has to be zeroed after use, as storeIdentity() does.
    Json toJson() const {
        return {
            {"userId", userId},          {"displayName", displayName ? Json(*displayName) : Json()},
            {"xPublic", b64(xPublic)},   {"xSecret", b64(xSecret)},
            {"edPublic", b64(edPublic)}, {"edSecret", b64(edSecret)}};
    }
    // Leaves the generation at 1; a rotation sets the next number itself. The buffers are sized
    // before the libsodium calls because those write through the bare pointers.
    static Identity generate(std::string userId, std::optional<std::string> displayName) {
        Identity id;
        id.userId = std::move(userId);
        id.displayName = std::move(displayName);
        id.xPublic.resize(crypto_box_PUBLICKEYBYTES);
        id.xSecret.resize(crypto_box_SECRETKEYBYTES);
        crypto_box_keypair(id.xPublic.data(), id.xSecret.data());
        id.edPublic.resize(crypto_sign_PUBLICKEYBYTES);
        id.edSecret.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(id.edPublic.data(), id.edSecret.data());
        return id;
    }
    // Zeroes the secrets without shrinking them. The user id and public keys stay usable, but a
    // signature made after this would be worthless, so call it last.
    void wipe() {
        sodium_memzero(xSecret.data(), xSecret.size());
        sodium_memzero(edSecret.data(), edSecret.size());
    }
};

// One entry of the manifest's member list. The keys recorded here, not those in a published
// identity file, decide whom a vault key is sealed to and whose signature counts.
struct Member {
    std::string accountId;
    std::string role;
    Bytes x, ed;
    int64_t addedAt = 0;

    Json toJson() const {
        return {{"accountId", accountId},
                {"role", role},
                {"x25519", b64(x)},
                {"ed25519", b64(ed)},
                {"addedAt", addedAt}};
    }
    // Gives nothing when the id, a key or the time is missing or malformed. The role is taken as
    // it stands: the code tests for "owner" and "admin", so another word grants no right to manage
    // the vault.
    static std::optional<Member> fromJson(const Json& j) {
        if (!j.is_object())
            return std::nullopt;
        Member m;
        m.accountId = j.value("accountId", "");
        m.role = j.value("role", "");
        auto x = unb64(j.value("x25519", ""), crypto_box_PUBLICKEYBYTES);
        auto ed = unb64(j.value("ed25519", ""), crypto_sign_PUBLICKEYBYTES);
        if (m.accountId.empty() || !x || !ed || !j.contains("addedAt") ||
            !j["addedAt"].is_number_integer())
            return std::nullopt;
        m.x = std::move(*x);
        m.ed = std::move(*ed);
        m.addedAt = j["addedAt"].get<int64_t>();
        return m;
    }
    // The status is the same for each entry, since a removed member is erased from the list
    // instead of being marked.
    MemberInfo info() const {
        return {accountId, role, b64(x), b64(ed), fingerprint(x, ed), addedAt, "active"};
    }
};

// A vault as this device holds it. The part in body() is what members sign and exchange; the key,
// pendingKey, trusted and agreed exist only in the local record, so code that takes a new manifest
// has to carry them over or rebuild them.
struct SharedVaults::VaultState {
    std::string id;
    std::string name;
    std::string owner;
    // Goes up with each change to the members or their keys. fetchVault() refuses a lower number
    // than the one it knows.
    uint64_t version = 1;
    // Says which key a file was sealed under and stands in clear at its start. It goes up only
    // when the key is rotated, so it changes less often than the version.
    uint64_t epoch = 1;
    Bytes key;
    // The key of the next epoch while a rotation is under way (kept only on
    // this device): files already sealed under it stay readable when the
    // rotation is finished after an interruption.
    Bytes pendingKey;
    std::vector<Member> members;
    // Signing keys this device accepts a new manifest from: the owner and
    // admins of the last one it accepted.
    std::vector<std::pair<std::string, Bytes>> trusted;
    // The digest of each content file as this device and the location last agreed on it.
    std::map<std::string, std::string> agreed;

    // The pointer leads into the members vector, so push_back or erase may leave it dangling; look
    // the member up again after such a change. It is null for an account that is not in the vault.
    Member* member(const std::string& accountId) {
        for (auto& m : members) {
            if (normalized(m.accountId) == normalized(accountId))
                return &m;
        }
        return nullptr;
    }
    // Call this after changing members or their keys and before storeVault(), or this device would
    // go on judging manifests by the former signers. Ids are normalized because fetchVault()
    // compares them with a normalized signer. With an owner, an admin and a member, two entries
    // result.
    void trustAdmins() {
        trusted.clear();
        for (const auto& m : members) {
            if (m.role == "owner" || m.role == "admin")
                trusted.emplace_back(normalized(m.accountId), m.ed);
        }
    }
    // The dump of this object is the text that gets signed. nlohmann's default objects keep their
    // keys sorted, so parsing and dumping it again on another device gives the same bytes, which
    // signedBy() depends on.
    Json body() const {
        Json ms = Json::array();
        for (const auto& m : members)
            ms.push_back(m.toJson());
        return {{"vaultId", id},      {"name", name},   {"owner", owner},
                {"version", version}, {"epoch", epoch}, {"members", ms}};
    }
    Json toJson() const {
        Json t = Json::array();
        for (const auto& [a, k] : trusted)
            t.push_back({{"accountId", a}, {"ed25519", b64(k)}});
        // Building on body() lets fromBody() read both this local record and a manifest.
        Json j = body();
        j["key"] = b64(key);
        if (!pendingKey.empty())
            j["pendingKey"] = b64(pendingKey);
        j["trusted"] = t;
        j["agreed"] = agreed;
        return j;
    }
    // Reads the shared part only; key, pendingKey, trusted and agreed stay empty until the caller
    // fills them in. Version and epoch must be unsigned integers, so a negative or fractional one
    // is refused. A missing id is left empty here, and fetchVault() compares it with the one it
    // asked for.
    static std::optional<VaultState> fromBody(const Json& j) {
        if (!j.is_object() || !j.contains("version") || !j["version"].is_number_unsigned() ||
            !j.contains("epoch") || !j["epoch"].is_number_unsigned()) {
            return std::nullopt;
        }
        VaultState v;
        v.id = j.value("vaultId", "");
        v.name = j.value("name", "");
        v.owner = j.value("owner", "");
        v.version = j["version"].get<uint64_t>();
        v.epoch = j["epoch"].get<uint64_t>();
        // One malformed member refuses the whole state. Skipping it would give this device a
        // shorter list than the one that was signed, and the next change made here would publish
        // that shorter list.
        for (const Json& m : j.value("members", Json::array())) {
            auto member = Member::fromJson(m);
            if (!member)
                return std::nullopt;
            v.members.push_back(std::move(*member));
        }
        return v;
    }
    // Empty for an account that is not listed, which fails the owner and admin tests of callers.
    std::string roleOf(const std::string& accountId) const {
        for (const auto& m : members) {
            if (normalized(m.accountId) == normalized(accountId))
                return m.role;
        }
        return {};
    }
    // Zeroes the bytes of both keys but keeps their size, and leaves the other fields alone.
    // Callers use that: they read the epoch, name or agreed map after wiping. An empty key has
    // size zero and is left as it is.
    void wipe() {
        sodium_memzero(key.data(), key.size());
        sodium_memzero(pendingKey.data(), pendingKey.size());
    }
};

// ------------------------------------------------------------------- setup

SharedVaults::SharedVaults(Account& account, StorageResolver storage)
    : _account(account), _storage(std::move(storage)) {}

// Takes the mutex because a running operation calls the resolver while it holds that same lock.
void SharedVaults::setStorage(StorageResolver storage) {
    std::lock_guard lock(_mutex);
    _storage = std::move(storage);
}

// Null when no resolver is set or the resolver has no store for this session. Operations that can
// work from the local record use this; those that cannot go through requireStorage().
std::shared_ptr<BlobStore> SharedVaults::storageFor(const Session& s) {
    return _storage ? _storage(s) : nullptr;
}

std::shared_ptr<BlobStore> SharedVaults::requireStorage(const Session& s) {
    std::shared_ptr<BlobStore> store = storageFor(s);
    if (!store)
        syncNotConfigured();
    return store;
}

// ------------------------------------------------------------ local rows

std::optional<SharedVaults::Identity> SharedVaults::loadIdentity(const Session& s) {
    // An absent row means sharing was never turned on and gives nothing.
    return _account.store().read([&](Database& db) -> std::optional<Identity> {
        auto q = db.query("SELECT generation, identity FROM sharing_identity WHERE singleton = 1");
        if (!q.step())
            return std::nullopt;
        const auto generation = static_cast<uint64_t>(q.int64(0));
        // The generation read from the column is part of the binding, so it has to be known before
        // the blob can be opened.
        std::string plain = s.openForAccount(selfBinding(generation), q.blob(1));
        // With exceptions switched off, malformed text gives a discarded value instead of leaving
        // the function, so the plaintext is zeroed on the next line in that case too.
        const Json j = Json::parse(plain, nullptr, false);
        sodium_memzero(plain.data(), plain.size());
        Identity id;
        id.generation = generation;
        // Each key is decoded with its exact length because the libsodium calls that later use
        // these buffers read fixed sizes and take no length.
        auto x = unb64(j.value("xPublic", ""), crypto_box_PUBLICKEYBYTES);
        auto xs = unb64(j.value("xSecret", ""), crypto_box_SECRETKEYBYTES);
        auto ed = unb64(j.value("edPublic", ""), crypto_sign_PUBLICKEYBYTES);
        auto eds = unb64(j.value("edSecret", ""), crypto_sign_SECRETKEYBYTES);
        if (j.is_discarded() || !x || !xs || !ed || !eds)
            throw CoreError::corrupted("the sharing identity of this account cannot be read");
        id.userId = j.value("userId", "");
        if (j.contains("displayName") && j["displayName"].is_string())
            id.displayName = j["displayName"].get<std::string>();
        id.xPublic = std::move(*x);
        id.xSecret = std::move(*xs);
        id.edPublic = std::move(*ed);
        id.edSecret = std::move(*eds);
        return id;
    });
}

// The plaintext is zeroed as soon as it is sealed, before the database is touched, so a failing
// write does not leave it behind.
void SharedVaults::storeIdentity(const Session& s, const Identity& id) {
    std::string plain = id.toJson().dump();
    const Bytes sealed = s.sealForAccount(selfBinding(id.generation), plain);
    sodium_memzero(plain.data(), plain.size());
    _account.store().write([&](Database& db) {
        // The table holds one row, so a rotation overwrites the former identity along with its
        // secret keys. Vault key copies sealed to the former x key cannot be opened with the new
        // one.
        db.run(
            "INSERT INTO sharing_identity (singleton, generation, created_at, identity) VALUES (1, "
            "?, ?, ?) "
            "ON CONFLICT (singleton) DO UPDATE SET generation = excluded.generation, "
            "created_at = excluded.created_at, identity = excluded.identity",
            static_cast<int64_t>(id.generation), _account.now(), sealed);
    });
}

// The secrets in the result belong to the caller, who has to wipe them. Passing no user id skips
// the comparison, for operations where the user does not type one.
SharedVaults::Identity SharedVaults::requireIdentity(const Session& s,
                                                     const std::optional<std::string>& userId) {
    auto id = loadIdentity(s);
    if (!id)
        throw CoreError::invalidInput(
            "sharing is not turned on for this account; turn it on first");
    if (userId && normalized(*userId) != normalized(id->userId)) {
        id->wipe();
        throw CoreError::invalidInput("the user ID is not the one sharing was turned on with");
    }
    return std::move(*id);
}

std::optional<SharedVaults::VaultState> SharedVaults::loadVault(const Session& s,
                                                                const std::string& vaultId) {
    return _account.store().read([&](Database& db) -> std::optional<VaultState> {
        // The version column is needed to rebuild the binding the state was sealed with. No row
        // gives nothing, while a row whose state or key is malformed throws, so callers can tell
        // an unknown vault from a damaged record.
        auto q = db.query("SELECT version, state FROM shared_vaults WHERE id = ?", vaultId);
        if (!q.step())
            return std::nullopt;
        const auto version = static_cast<uint64_t>(q.int64(0));
        std::string plain =
            s.openForAccount({"shared_vaults", "state", vaultId, "", version}, q.blob(1));
        const Json j = Json::parse(plain, nullptr, false);
        sodium_memzero(plain.data(), plain.size());
        auto v = VaultState::fromBody(j);
        auto key = unb64(j.value("key", ""), crypto::kKeySize);
        if (!v || !key)
            throw CoreError::corrupted("the record of shared vault " + vaultId + " cannot be read");
        v->key = std::move(*key);
        // Present only while a rotation is unfinished; removeSharedMember() looks at its length to
        // decide whether to resume with it.
        if (auto pending = unb64(j.value("pendingKey", ""), crypto::kKeySize))
            v->pendingKey = std::move(*pending);
        // The list is read as it was stored, not derived from the members. An entry without a
        // valid key is left out, which can only make this device accept fewer signers.
        for (const Json& t : j.value("trusted", Json::array())) {
            if (auto k = unb64(t.value("ed25519", ""), crypto_sign_PUBLICKEYBYTES))
                v->trusted.emplace_back(t.value("accountId", ""), std::move(*k));
        }
        // Optional, so a record without the map still loads, with nothing agreed yet.
        if (const auto a = j.find("agreed"); a != j.end() && a->is_object()) {
            for (const auto& [name, digest] : a->items()) {
                if (digest.is_string())
                    v->agreed.emplace(name, digest.get<std::string>());
            }
        }
        return v;
    });
}

void SharedVaults::storeVault(const Session& s, const VaultState& v) {
    std::string plain = v.toJson().dump();
    // The version is bound into the seal and written to its column in the same statement below. If
    // the two ever differed, loadVault() could not open the row.
    const Bytes sealed = s.sealForAccount({"shared_vaults", "state", v.id, "", v.version}, plain);
    sodium_memzero(plain.data(), plain.size());
    _account.store().write([&](Database& db) {
        db.run(
            "INSERT INTO shared_vaults (id, version, updated_at, state) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (id) DO UPDATE SET version = excluded.version, "
            "updated_at = excluded.updated_at, state = excluded.state",
            v.id, static_cast<int64_t>(v.version), _account.now(), sealed);
    });
}

// Removes this device's record, including the vault key and the trusted signers; nothing at the
// location is touched.
void SharedVaults::dropVault(const std::string& vaultId) {
    _account.store().write(
        [&](Database& db) { db.run("DELETE FROM shared_vaults WHERE id = ?", vaultId); });
}

std::optional<std::vector<uint8_t>> SharedVaults::pinnedSigningKey(const Session& s,
                                                                   const std::string& accountId) {
    // Pin rows are written under the normalized id, so the lookup has to use the same form.
    const std::string id = normalized(accountId);
    return _account.store().read([&](Database& db) -> std::optional<Bytes> {
        auto q = db.query("SELECT pin FROM identity_pins WHERE account_id = ?", id);
        if (!q.step())
            return std::nullopt;
        // Pins have no version of their own. The constant 1 in the binding must match the one used
        // when fetchRemoteIdentity() and addSharedMember() seal them.
        const std::string plain = s.openForAccount({"identity_pins", "pin", id, "", 1}, q.blob(0));
        const Json j = Json::parse(plain, nullptr, false);
        return unb64(j.is_object() ? j.value("ed25519", "") : "", crypto_sign_PUBLICKEYBYTES);
    });
}

// --------------------------------------------------------------- identity

IdentityInfo SharedVaults::enableSharing(const std::string& userId,
                                         const std::string& masterPassword,
                                         const std::optional<std::string>& displayName) {
    // Creates the identity on this device only; others can fetch it after publishSelfIdentity().
    // The user id is checked before the password, so an empty one is reported without that step.
    std::lock_guard lock(_mutex);
    const std::string user = trimmed(userId);
    if (user.empty())
        throw CoreError::invalidInput("the user ID is empty; type your e-mail address");
    // Nothing is done with a result here, so only an exception from this call can stop a wrong
    // password.
    _account.verifyMasterPassword(masterPassword);
    return _account.withSession([&](const Session& s) {
        // Storing over an existing identity would replace its secret keys, and the vault keys
        // sealed to them could no longer be opened. Replacing them on purpose is the task of
        // rotateSelfIdentity().
        if (auto existing = loadIdentity(s)) {
            existing->wipe();
            throw CoreError::alreadyExists();
        }
        std::optional<std::string> nick;
        // A display name made of blanks counts as none.
        if (displayName && !trimmed(*displayName).empty())
            nick = trimmed(*displayName).substr(0, 4 * kMaxNameChars);
        Identity id = Identity::generate(user, nick);
        storeIdentity(s, id);
        auto info = id.info();
        id.wipe();
        return info;
    });
}

// Gives nothing while sharing is turned off, which is not an error.
std::optional<IdentityInfo> SharedVaults::getSelfIdentity() {
    std::lock_guard lock(_mutex);
    return _account.withSession([&](const Session& s) -> std::optional<IdentityInfo> {
        auto id = loadIdentity(s);
        if (!id)
            return std::nullopt;
        const auto info = id->info();
        id->wipe();
        return info;
    });
}

void SharedVaults::publishSelfIdentity(const std::string& masterPassword) {
    std::lock_guard lock(_mutex);
    _account.verifyMasterPassword(masterPassword);
    _account.withSession([&](const Session& s) {
        Identity id = requireIdentity(s, std::nullopt);
        const auto store = requireStorage(s);
        Json doc = {{"format", "tessaro-identity"},
                    {"version", 1},
                    {"accountId", id.userId},
                    {"x25519", b64(id.xPublic)},
                    {"ed25519", b64(id.edPublic)},
                    {"displayName", id.displayName ? Json(*id.displayName) : Json()},
                    {"publishedAt", _account.now()}};
        // The signature covers this dump of the inner document alone. fetchRemoteIdentity() dumps
        // the parsed inner document again and must get the same bytes, so signing the outer
        // document or a differently formatted text would fail there.
        const std::string body = doc.dump();
        const Json signedDoc = {{"identity", doc}, {"signature", b64(sign(body, id.edSecret))}};
        // The signature was the last use of the secret key, so it is wiped before the store is
        // contacted. The file name below is therefore taken from the document.
        id.wipe();
        writeBlob(*store, identityName(doc["accountId"].get<std::string>()),
                  bytesOf(signedDoc.dump()));
        store->flush();
    });
}

// Works in two halves: new states are built and published first, and only then are the identity
// and the vault records stored. The published identity file is not part of this;
// publishSelfIdentity() writes it.
IdentityInfo SharedVaults::rotateSelfIdentity(const std::string& masterPassword) {
    std::lock_guard lock(_mutex);
    _account.verifyMasterPassword(masterPassword);
    return _account.withSession([&](const Session& s) {
        Identity old = requireIdentity(s, std::nullopt);
        Identity next = Identity::generate(old.userId, old.displayName);
        // A first rotation goes from generation 1 to 2, which gives the stored row a new binding
        // as well.
        next.generation = old.generation + 1;
        old.wipe();
        // The vaults this account runs name it with its new keys at once;
        // the others wait for their admins to add it again. The location is
        // written first, so one out of reach leaves the old identity in force.
        std::vector<std::string> ids = _account.store().read([&](Database& db) {
            std::vector<std::string> out;
            auto q = db.query("SELECT id FROM shared_vaults");
            while (q.step())
                out.push_back(q.text(0));
            return out;
        });
        std::shared_ptr<BlobStore> store = storageFor(s);
        std::vector<VaultState> renamed;
        for (const auto& vid : ids) {
            auto v = loadVault(s, vid);
            if (!v)
                continue;
            Member* me = v->member(next.userId);
            // Only an owner or admin can sign a manifest that other devices take, so vaults where
            // this account is a plain member, or is not listed, are left as they are.
            if (me == nullptr || (me->role != "owner" && me->role != "admin")) {
                v->wipe();
                continue;
            }
            // The entry has to change before publication, because publishVault() seals this
            // account's copy of the vault key to the x key found in the member list. The vault key
            // and epoch stay the same.
            me->x = next.xPublic;
            me->ed = next.edPublic;
            ++v->version;
            // Puts the new signing key among those this device accepts, so it recognises the
            // manifests it signs from now on.
            v->trustAdmins();
            renamed.push_back(std::move(*v));
        }
        try {
            for (auto& v : renamed) {
                // Without storage the loop does nothing, and the new keys reach just the local
                // records.
                if (store)
                    publishVault(*store, next, v);
            }
        } catch (...) {
            // Reached before anything is stored locally, so dropping the new keys here leaves the
            // former identity and vault records unchanged.
            for (auto& v : renamed)
                v.wipe();
            next.wipe();
            throw;
        }
        storeIdentity(s, next);
        for (auto& v : renamed) {
            storeVault(s, v);
            v.wipe();
        }
        auto info = next.info();
        next.wipe();
        return info;
    });
}

IdentityInfo SharedVaults::fetchRemoteIdentity(const std::string& accountId) {
    std::lock_guard lock(_mutex);
    const std::string id = normalized(accountId);
    if (id.empty())
        throw CoreError::invalidInput("the user ID is empty; type their e-mail address");
    return _account.withSession([&](const Session& s) {
        const auto store = requireStorage(s);
        const auto blob = readBlob(*store, identityName(id));
        if (!blob)
            throw CoreError::notFound();
        // Text that is too large or malformed becomes a null value, which the key and signature
        // tests below then turn away with the same error as a bad signature.
        const Json doc =
            parseBoundedJson(textOfBytes(*blob), {.maxBytes = kMaxIdentityBytes}).value_or(Json());
        // A null value that outlives the reference below, so identity always refers to a live
        // object even when the document lacks one.
        static const Json none;
        const auto found = doc.is_object() ? doc.find("identity") : doc.end();
        const Json& identity = doc.is_object() && found != doc.end() ? *found : none;
        auto x = unb64(identity.is_object() ? identity.value("x25519", "") : "",
                       crypto_box_PUBLICKEYBYTES);
        auto ed = unb64(identity.is_object() ? identity.value("ed25519", "") : "",
                        crypto_sign_PUBLICKEYBYTES);
        auto sig = unb64(doc.is_object() ? doc.value("signature", "") : "");
        // The order of the tests matters: without an object no key was decoded, so
        // identity.value(), which throws for other types, is not reached. Comparing the account id
        // stops a valid identity of one account from being served under the name of another. The
        // signature is checked with the key in the same document, so it shows that the publisher
        // holds that key, not who they are; fingerprint and pin serve that purpose.
        if (!x || !ed || !sig || normalized(identity.value("accountId", "")) != id ||
            !verify(identity.dump(), *sig, *ed)) {
            throw CoreError::corrupted("the identity published for " + id +
                                       " fails its signature; ask them to publish it again");
        }
        IdentityInfo info{identity.value("accountId", ""),
                          b64(*x),
                          b64(*ed),
                          fingerprint(*x, *ed),
                          std::nullopt,
                          std::nullopt,
                          std::nullopt};
        if (identity.contains("displayName") && identity["displayName"].is_string())
            info.displayName = identity["displayName"].get<std::string>();
        // Both keys are pinned together, so a change to either one counts as a changed identity.
        const Json pin = {{"x25519", b64(*x)}, {"ed25519", b64(*ed)}};
        _account.store().write([&](Database& db) {
            auto q = db.query("SELECT pin FROM identity_pins WHERE account_id = ?", id);
            // The first fetch records the keys. Later fetches only compare and never overwrite the
            // pin, so "changed" is reported again and again until clearIdentityPin() removes the
            // row. Lookup and insert share one write call.
            if (!q.step()) {
                db.run("INSERT INTO identity_pins (account_id, pinned_at, pin) VALUES (?, ?, ?)",
                       id, _account.now(),
                       s.sealForAccount({"identity_pins", "pin", id, "", 1}, pin.dump()));
                info.pinState = "new";
                return;
            }
            const Json stored = Json::parse(
                s.openForAccount({"identity_pins", "pin", id, "", 1}, q.blob(0)), nullptr, false);
            // A changed identity is still returned, so that the caller can show the new
            // fingerprint; addSharedMember() is where it gets refused.
            info.pinState = stored == pin ? "pinned" : "changed";
        });
        return info;
    });
}

// Accepts a key change by forgetting the former keys: the next fetch or add pins what it sees as
// new. Clearing an account without a pin does nothing.
void SharedVaults::clearIdentityPin(const std::string& accountId) {
    std::lock_guard lock(_mutex);
    _account.withSession([&](const Session&) {
        _account.store().write([&](Database& db) {
            db.run("DELETE FROM identity_pins WHERE account_id = ?", normalized(accountId));
        });
    });
}

// ------------------------------------------------------------- the location

void SharedVaults::publishVault(BlobStore& store, const Identity& me, VaultState& v) {
    // Writes a key copy and an invite for each member, then the manifest. The caller must have
    // raised the version and must be listed as owner or admin with its current keys, or other
    // devices will refuse the result.
    const std::string prefix = vaultPrefix(v.id);
    for (const auto& m : v.members) {
        const Json copy = {{"vaultId", v.id}, {"epoch", v.epoch}, {"key", b64(v.key)}};
        std::string plain = copy.dump();
        // A sealed box can be opened only with the secret key that matches the member's x key, and
        // it does not say who made it. The authority to change a vault therefore comes from the
        // signed manifest, not from holding a key copy.
        Bytes sealed(plain.size() + crypto_box_SEALBYTES);
        crypto_box_seal(sealed.data(), reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                        m.x.data());
        sodium_memzero(plain.data(), plain.size());
        writeBlob(store, prefix + "keys/" + accountHash(m.accountId), sealed);
        // The invite is an empty file whose name says it all: listMySharedVaults() lists the
        // folder of its own account hash and reads vault ids from the names.
        writeBlob(store, "invites/" + accountHash(m.accountId) + "/" + v.id, {});
    }
    // The text that is signed must equal the dump of the "body" placed in the manifest below, as
    // readers verify that dump.
    const std::string body = v.body().dump();
    const Json manifest = {
        {"body", v.body()}, {"signer", me.userId}, {"signature", b64(sign(body, me.edSecret))}};
    const crypto::SecretBytes key = crypto::SecretBytes::copyOf(v.key);
    // The blob starts with the epoch in clear, as 8 bytes, because a reader must know which key to
    // use before it can open the rest. For epoch 2 that is 02 and seven zero bytes. The epoch is
    // in the seal's binding too, so a changed prefix makes the opening fail.
    const auto blobEpoch = le64(v.epoch);
    Bytes blob(blobEpoch.begin(), blobEpoch.end());
    const Bytes sealed =
        crypto::seal(key, {"shared_manifest", v.id, "", "", v.epoch}, manifest.dump());
    blob.insert(blob.end(), sealed.begin(), sealed.end());
    // The key copies are durable before the manifest that needs them.
    store.flush();
    writeBlob(store, prefix + "manifest", blob);
    store.flush();
}

namespace {

// What this device says when the location does not hold what it accepted last; the vault
// stays as this device knew it (the screens look for "shared vault key missing" and
// "shared vault change refused").
CoreError keyMissing() {
    return CoreError::corrupted(
        "shared vault key missing: your key for this shared vault is missing at the sync "
        "location or no longer opens, so this device keeps the vault as it last knew it; ask "
        "its owner or an admin to add you again");
}
CoreError changeRefused() {
    return CoreError::corrupted(
        "shared vault change refused: the sync location holds a copy of this shared vault that "
        "no owner or admin this device trusts has signed, or an older one, so this device keeps "
        "the vault as it last knew it");
}

// A copy of the vault key sealed to this account: the key and the epoch it belongs to.
std::optional<std::pair<Bytes, uint64_t>> openKeyCopy(const std::optional<Bytes>& copy,
                                                      std::span<const uint8_t> xPublic,
                                                      std::span<const uint8_t> xSecret,
                                                      const std::string& vaultId) {
    // The lower bound also protects the subtraction below: a blob shorter than the sealed-box
    // overhead would make the unsigned size wrap round to a huge number.
    if (!copy || copy->size() < crypto_box_SEALBYTES ||
        copy->size() > kMaxKeyCopyBytes + crypto_box_SEALBYTES)
        return std::nullopt;
    std::string plain(copy->size() - crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal_open(reinterpret_cast<uint8_t*>(plain.data()), copy->data(), copy->size(),
                             xPublic.data(), xSecret.data()) != 0) {
        return std::nullopt;  // sealed to keys this account no longer has
    }
    const Json keyCopy = parseBoundedJson(plain, {.maxBytes = kMaxKeyCopyBytes}).value_or(Json());
    sodium_memzero(plain.data(), plain.size());
    // Refuses a copy that was made for another vault and placed under this name.
    if (!keyCopy.is_object() || keyCopy.value("vaultId", "") != vaultId)
        return std::nullopt;
    const auto epoch = keyCopy.find("epoch");
    auto key = unb64(keyCopy.value("key", ""), crypto::kKeySize);
    if (!key || epoch == keyCopy.end() || !epoch->is_number_unsigned())
        return std::nullopt;
    return std::pair{std::move(*key), epoch->get<uint64_t>()};
}

// A document signed by a member: {"body": ..., "signer": ..., "signature": ...} as the
// location holds it, opened with the key of `epoch`.
std::optional<Json> openSigned(std::span<const uint8_t> blob, std::span<const uint8_t> key,
                               const crypto::RowBinding& binding) {
    // Gives nothing for a wrong key, a different binding, oversized text or a missing body. A
    // returned document is decrypted but its signature is not yet checked, so callers follow up
    // with signedBy().
    const crypto::SecretBytes k = crypto::SecretBytes::copyOf(key);
    auto opened = crypto::open(k, binding, blob);
    if (!opened)
        return std::nullopt;
    auto doc = parseBoundedJson(*opened, {.maxBytes = kMaxManifestBytes});
    if (!doc || !doc->is_object() || !doc->contains("body") || !(*doc)["body"].is_object())
        return std::nullopt;
    return doc;
}

// Expects a document from openSigned(), which guarantees that the body is an object. It verifies
// the parsed body as a whole, so fields that fromBody() does not read are covered by the signature
// too.
bool signedBy(const Json& doc, std::span<const uint8_t> edPublic) {
    const auto sig = unb64(doc.value("signature", ""));
    return sig && verify(doc["body"].dump(), *sig, edPublic);
}

std::string removalName(const std::string& vaultId, const std::string& accountId) {
    return vaultPrefix(vaultId) + "removed/" + accountHash(accountId);
}

}  // namespace

// What the location holds of a vault, as this device may take it.
struct SharedVaults::Fetched {
    // A newer state of the vault, trusted (none: nothing new to take).
    std::optional<VaultState> fresh;
    // An owner or admin this device trusts took this account out of the vault.
    bool removed = false;
    // Why the location's copy is not taken, or what is wrong with it.
    std::optional<CoreError> problem;
};

// Decides what to take and stores nothing; refreshVault() acts on the answer. For a vault this
// device does not know, failures give an empty result without a problem. For a known one they say
// why the local state is kept.
SharedVaults::Fetched SharedVaults::fetchVault(BlobStore& store, const Session& s,
                                               const Identity& me, const std::string& vaultId,
                                               const std::optional<VaultState>& known) {
    Fetched out;
    const std::string prefix = vaultPrefix(vaultId);
    const auto manifestBlob = readBlob(store, prefix + "manifest");
    // Fewer than 8 bytes cannot hold the epoch prefix. A known vault with no manifest at all is
    // reported as a missing key, and one with an impossible size as a refused change.
    if (!manifestBlob || manifestBlob->size() < 8 ||
        manifestBlob->size() > kMaxManifestBytes + crypto::kSealOverhead + 8) {
        if (known)
            out.problem = manifestBlob ? changeRefused() : keyMissing();
        return out;
    }
    const uint64_t epoch = readLe64(std::span(*manifestBlob).subspan(0, 8));
    // The vault key of the manifest's epoch: this account's copy at the location, or the
    // key this device already holds for that epoch. A copy that vanished takes nothing
    // away: only a change signed by an owner or admin this device trusts does.
    auto copy = openKeyCopy(readBlob(store, prefix + "keys/" + accountHash(me.userId)), me.xPublic,
                            me.xSecret, vaultId);
    // publishVault() writes key copies before the manifest, so a copy for epoch 3 may sit beside a
    // manifest of epoch 2. Such a copy would not open it and is set aside.
    if (copy && copy->second != epoch)
        copy.reset();
    // This may remain set while the key held locally opens the manifest further down. A result can
    // then carry both a fresh state and the report that the copy at the location is missing.
    if (known && !copy)
        out.problem = keyMissing();
    std::optional<Bytes> key;
    if (copy)
        key = std::move(copy->first);
    else if (known && known->epoch == epoch)
        key = known->key;
    // With neither key the manifest is unreadable, as for a member removed together with a
    // rotation. The removal notice, sealed under the former key, is then the one thing that can
    // still tell removal from loss.
    if (!key) {
        if (known && removalSigned(store, me, *known))
            out = Fetched{std::nullopt, true, std::nullopt};
        return out;
    }
    // The key may come from an unsigned copy, so opening the manifest proves nothing about its
    // author; the role and signature tests below do that.
    const auto manifest = openSigned(std::span(*manifestBlob).subspan(8), *key,
                                     {"shared_manifest", vaultId, "", "", epoch});
    auto v = manifest ? VaultState::fromBody((*manifest)["body"]) : std::nullopt;
    // The epoch inside the signed body has to agree with the clear prefix, and the id with the
    // vault asked for.
    if (!v || v->id != vaultId || v->epoch != epoch) {
        if (known)
            out.problem = changeRefused();
        return out;
    }
    // The signer must be an owner or admin in the very manifest being read and must have signed it
    // with the key listed there. For a known vault this is not enough, as the manifest could name
    // anyone; the next block compares it with what was accepted before.
    const std::string signer = normalized(manifest->value("signer", ""));
    const Member* signerEntry = v->member(signer);
    if (signerEntry == nullptr || (signerEntry->role != "owner" && signerEntry->role != "admin") ||
        !signedBy(*manifest, signerEntry->ed)) {
        if (known)
            out.problem = changeRefused();
        return out;
    }
    const Member* mine = v->member(me.userId);
    if (known) {
        // Only an owner or admin of the state this device accepted last changes it, the
        // owner stays who it was, and an older copy put back is not taken.
        const bool trusted = std::any_of(
            known->trusted.begin(), known->trusted.end(),
            [&](const auto& t) { return t.first == signer && t.second == signerEntry->ed; });
        // Id and key must both match a signer from the last accepted state, so an admin who first
        // appears in this manifest cannot vouch for it. With version 7 known, 6 is refused here, 7
        // in the same epoch is nothing new, and 8 goes on.
        if (!trusted || normalized(v->owner) != normalized(known->owner) ||
            v->version < known->version) {
            out.problem = changeRefused();
            return out;
        }
        if (v->version == known->version && v->epoch == known->epoch)
            return out;
        // A newer manifest by an accepted signer that leaves this account out is itself a removal.
        // This is the path when the key was not rotated and the one held here still opens it.
        if (mine == nullptr) {
            out = Fetched{std::nullopt, true, std::nullopt};
            return out;
        }
    } else {
        // The first sight of a vault trusts its signer, as the first fetch of an identity
        // does, unless this device pinned another key for that account.
        const auto pinned = pinnedSigningKey(s, signer);
        if (pinned && *pinned != signerEntry->ed)
            return out;
    }
    // The list names an x key this account no longer has, for instance after an identity rotation,
    // or does not list the account at first sight. An admin has to add it again before the state
    // is taken.
    if (mine == nullptr || mine->x != me.xPublic) {
        if (known)
            out.problem = keyMissing();
        return out;
    }
    // Only now, with all tests passed, do the key and the manifest's admins become part of the
    // state; those admins are the signers the next manifest is measured against.
    v->key = std::move(*key);
    v->trustAdmins();
    out.fresh = std::move(v);
    return out;
}

// Recognises a removal by a notice that only someone with the former vault key could have sealed
// and that a signer this device accepts has signed.
bool SharedVaults::removalSigned(BlobStore& store, const Identity& me, const VaultState& known) {
    const auto blob = readBlob(store, removalName(known.id, me.userId));
    // The notice is sealed with the key this device holds, so its epoch must be the known one;
    // another epoch means it was written for a different state.
    if (!blob || blob->size() < 8 || blob->size() > kMaxIdentityBytes ||
        readLe64(std::span(*blob).subspan(0, 8)) != known.epoch)
        return false;
    const auto notice =
        openSigned(std::span(*blob).subspan(8), known.key,
                   {"shared_removal", known.id, accountHash(me.userId), "", known.epoch});
    if (!notice)
        return false;
    const Json& body = (*notice)["body"];
    const std::string signer = normalized(notice->value("signer", ""));
    const auto version = body.find("version");
    // The version must be above the known one, so a leftover notice does not remove a member who
    // was added again: removed in version 5 and back in version 6, this device ignores the notice
    // with version 5.
    if (body.value("format", "") != "tessaro-removal" || body.value("vaultId", "") != known.id ||
        normalized(body.value("member", "")) != normalized(me.userId) || version == body.end() ||
        !version->is_number_unsigned() || version->get<uint64_t>() <= known.version)
        return false;
    return std::any_of(known.trusted.begin(), known.trusted.end(), [&](const auto& t) {
        return t.first == signer && signedBy(*notice, t.second);
    });
}

// Takes the state from before the removal, as the removed member holds only that key and epoch;
// sealed under a rotated key, the notice would be unreadable to them. The version is that of the
// manifest to follow. The caller flushes.
void SharedVaults::publishRemoval(BlobStore& store, const Identity& me, const VaultState& before,
                                  const std::string& memberAccountId, uint64_t newVersion) {
    const Json body = {{"format", "tessaro-removal"},
                       {"vaultId", before.id},
                       {"member", normalized(memberAccountId)},
                       {"version", newVersion}};
    const Json notice = {
        {"body", body}, {"signer", me.userId}, {"signature", b64(sign(body.dump(), me.edSecret))}};
    const crypto::SecretBytes key = crypto::SecretBytes::copyOf(before.key);
    const auto blobEpoch = le64(before.epoch);
    Bytes blob(blobEpoch.begin(), blobEpoch.end());
    const Bytes sealed = crypto::seal(
        key, {"shared_removal", before.id, accountHash(memberAccountId), "", before.epoch},
        notice.dump());
    blob.insert(blob.end(), sealed.begin(), sealed.end());
    writeBlob(store, removalName(before.id, memberAccountId), blob);
}

std::optional<CoreError> SharedVaults::refreshVault(BlobStore* store, const Session& s,
                                                    const std::string& vaultId) {
    // Without storage or an identity there is nothing to compare with, so the local record stands
    // and no problem is reported.
    if (store == nullptr)
        return std::nullopt;
    auto me = loadIdentity(s);
    if (!me)
        return std::nullopt;
    auto known = loadVault(s, vaultId);
    Fetched got = fetchVault(*store, s, *me, vaultId, known);
    if (got.fresh) {
        VaultState& fresh = *got.fresh;
        // In the same epoch a local rotation may still be unfinished, and its key is needed to
        // open files already sealed again. Once the epoch has moved on, the held pending key is
        // dropped.
        if (known && fresh.epoch == known->epoch)
            fresh.pendingKey = known->pendingKey;
        // Manifests do not carry the agreed digests, so they would be lost at each refresh without
        // this.
        if (known)
            fresh.agreed = known->agreed;
        storeVault(s, fresh);
        fresh.wipe();
    } else if (got.removed) {
        // Reached only for a removal backed by a signer this device accepts; a missing manifest or
        // key copy leaves the record in place.
        dropVault(vaultId);
    }
    if (known)
        known->wipe();
    me->wipe();
    return got.problem;
}

// ------------------------------------------------------------ shared vaults

std::optional<SharedVaults::VaultState> SharedVaults::managedVault(BlobStore& store,
                                                                   const Session& s,
                                                                   const Identity& me,
                                                                   const std::string& vaultId,
                                                                   const std::string& action) {
    // Refreshing first makes the change build on the newest accepted version and shows whether
    // this account has lost its role meanwhile. The result always holds a vault, since an unknown
    // one throws below.
    refreshVault(&store, s, vaultId);
    auto v = loadVault(s, vaultId);
    if (!v)
        throw CoreError::notFound();
    // Compares against the member list as just loaded, not against what the caller says of itself.
    // The action is a verb placed in the message.
    const std::string role = v->roleOf(me.userId);
    if (role != "owner" && role != "admin") {
        v->wipe();
        throw CoreError::invalidInput("only the owner or an admin of this vault can " + action +
                                      " members");
    }
    return v;
}

SharedVaultSummary SharedVaults::createSharedVault(const std::string& userId,
                                                   const std::string& masterPassword,
                                                   const std::string& name) {
    std::lock_guard lock(_mutex);
    const std::string vaultName = trimmed(name);
    if (vaultName.empty())
        throw CoreError::invalidInput("the vault name is empty; type a name");
    if (vaultName.size() > 4 * kMaxNameChars)
        throw CoreError::invalidInput("the vault name is longer than 200 characters");
    _account.verifyMasterPassword(masterPassword);
    return _account.withSession([&](const Session& s) {
        // Fails when sharing is off or when the typed user id is not the one it was turned on
        // with.
        Identity me = requireIdentity(s, userId);
        VaultState v;
        v.id = crypto::randomUuid();
        v.name = vaultName;
        v.owner = me.userId;
        v.key = crypto::randomBytes(crypto::kKeySize);
        // The creator is an ordinary list entry with the role "owner", so publishVault() seals a
        // key copy for it like for the others, which lets the account's other devices that hold
        // the identity open the vault.
        v.members.push_back({me.userId, "owner", me.xPublic, me.edPublic, _account.now()});
        // Without this the record would be stored with no accepted signer, and this device would
        // refuse every later manifest of its own vault.
        v.trustAdmins();
        // Storage is optional here: without it the vault exists on this device only. With it, a
        // failed publication throws before a local record is made.
        if (std::shared_ptr<BlobStore> store = storageFor(s))
            publishVault(*store, me, v);
        storeVault(s, v);
        me.wipe();
        v.wipe();
        return SharedVaultSummary{v.id, v.name, "owner", v.members.size(), v.version};
    });
}

std::vector<SharedVaultSummary> SharedVaults::listMySharedVaults() {
    std::lock_guard lock(_mutex);
    return _account.withSession([&](const Session& s) {
        auto me = loadIdentity(s);
        std::vector<std::string> ids = _account.store().read([&](Database& db) {
            std::vector<std::string> out;
            auto q = db.query("SELECT id FROM shared_vaults ORDER BY updated_at");
            while (q.step())
                out.push_back(q.text(0));
            return out;
        });
        std::shared_ptr<BlobStore> store = storageFor(s);
        if (store && me) {
            // Vaults others added this account to since the last look.
            const std::string prefix = "invites/" + accountHash(me->userId) + "/";
            std::vector<std::string> invites;
            try {
                invites = store->list(prefix);
            } catch (const CoreError& e) {
                // Only an unreachable location is tolerated. Setting the store to null makes the
                // refreshVault() calls below return at once, instead of failing again for each
                // vault.
                if (e.kind() != CoreError::Kind::unavailable)
                    throw;
                store = nullptr;  // out of reach: the vaults as this device knows them
            }
            for (const auto& name : invites) {
                // What follows the prefix in "invites/<hash>/<vault id>" is the vault id. Deeper
                // names are skipped, as are ids already known locally, so a vault is not listed
                // twice.
                const std::string id = name.substr(prefix.size());
                if (id.find('/') == std::string::npos &&
                    std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
            }
        }
        std::vector<SharedVaultSummary> out;
        for (const auto& id : ids) {
            // Ids from invites are names taken from the location, so they are checked before being
            // used in a path. The try block is inside the loop so that one failure affects one
            // vault.
            try {
                checkVaultId(id);
                // A problem at the location leaves the vault as this device holds it.
                refreshVault(store.get(), s, id);
            } catch (const CoreError& e) {
                // A locked account would make the reading of each record fail, so this error ends
                // the whole listing.
                if (e.kind() == CoreError::Kind::notUnlocked)
                    throw;
                // An unreadable vault at the location hides neither the others nor the
                // copy this device holds.
            }
            // Loaded after the refresh because that may have dropped the record, or may not have
            // accepted an invited vault, which leaves nothing to show.
            auto v = loadVault(s, id);
            if (!v)
                continue;
            // Without an identity, or when the list does not name this account, the role shown
            // falls back to "member", the one with the fewest rights.
            const std::string role = me ? v->roleOf(me->userId) : std::string("member");
            out.push_back(
                {v->id, v->name, role.empty() ? "member" : role, v->members.size(), v->version});
            v->wipe();
        }
        if (me)
            me->wipe();
        return out;
    });
}

std::vector<MemberInfo> SharedVaults::listSharedMembers(const std::string& vaultId) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    return _account.withSession([&](const Session& s) {
        std::optional<CoreError> problem;
        try {
            // The temporary shared pointer lives until the end of this full expression, so the
            // bare pointer stays valid during the call. A null store makes the refresh do nothing.
            problem = refreshVault(storageFor(s).get(), s, vaultId);
        } catch (const CoreError& e) {
            // With the location out of reach the members come from the local record; other errors
            // are passed on.
            if (e.kind() != CoreError::Kind::io && e.kind() != CoreError::Kind::unavailable)
                throw;
        }
        auto v = loadVault(s, vaultId);
        if (!v)
            throw CoreError::notFound();
        // Unlike the vault list, this one reports a problem instead of showing members that the
        // location no longer confirms. The test comes after loading, so a vault that is not held
        // gives "not found" first.
        if (problem) {
            v->wipe();
            throw *problem;
        }
        std::vector<MemberInfo> out;
        for (const auto& m : v->members)
            out.push_back(m.info());
        v->wipe();
        return out;
    });
}

MemberInfo SharedVaults::addSharedMember(
    const std::string& userId, const std::string& masterPassword, const std::string& vaultId,
    const std::string& memberAccountId, const std::string& memberX25519,
    const std::string& memberEd25519, const std::string& role) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    // "owner" cannot be handed out; that role is set once, when the vault is created.
    if (role != "admin" && role != "member")
        throw CoreError::invalidInput("a member's role is admin or member");
    const std::string memberId = trimmed(memberAccountId);
    // Exact key lengths are demanded here because the x key goes straight into crypto_box_seal(),
    // which takes no length.
    auto x = unb64(trimmed(memberX25519), crypto_box_PUBLICKEYBYTES);
    auto ed = unb64(trimmed(memberEd25519), crypto_sign_PUBLICKEYBYTES);
    if (memberId.empty() || !x || !ed)
        throw CoreError::invalidInput(
            "the member's identity is incomplete; fetch their identity again");
    _account.verifyMasterPassword(masterPassword);
    return _account.withSession([&](const Session& s) {
        Identity me = requireIdentity(s, userId);
        const auto store = requireStorage(s);
        auto v = managedVault(*store, s, me, vaultId, "add");
        // Keys that differ from the pinned ones are refused: the pin must be
        // cleared (the user accepting the new key) first.
        const std::string id = normalized(memberId);
        const Json pin = {{"x25519", b64(*x)}, {"ed25519", b64(*ed)}};
        // An account with no pin is pinned now, so adding someone without fetching them first
        // still fixes their keys. A refusal throws from inside the write call, before the vault is
        // changed.
        _account.store().write([&](Database& db) {
            auto q = db.query("SELECT pin FROM identity_pins WHERE account_id = ?", id);
            if (!q.step()) {
                db.run("INSERT INTO identity_pins (account_id, pinned_at, pin) VALUES (?, ?, ?)",
                       id, _account.now(),
                       s.sealForAccount({"identity_pins", "pin", id, "", 1}, pin.dump()));
            } else if (Json::parse(s.openForAccount({"identity_pins", "pin", id, "", 1}, q.blob(0)),
                                   nullptr, false) != pin) {
                throw CoreError::invalidInput(
                    "their identity key changed since it was pinned; verify the new fingerprint "
                    "and accept it first");
            }
        });
        // Adding a known member again replaces role and keys but keeps the time they were added.
        // This is how someone who rotated their identity gets access back. The owner's entry
        // cannot be changed this way.
        Member* existing = v->member(memberId);
        if (existing != nullptr && existing->role == "owner")
            throw CoreError::invalidInput("the owner is already in this vault");
        if (existing != nullptr) {
            existing->role = role;
            existing->x = *x;
            existing->ed = *ed;
        } else {
            v->members.push_back({memberId, role, *x, *ed, _account.now()});
        }
        // Other devices treat an equal version and epoch as nothing new, so without the increment
        // they would not take the change.
        ++v->version;
        v->trustAdmins();
        // A notice left from an earlier removal no longer applies, so it is deleted before the
        // member is published again.
        store->remove(removalName(vaultId, memberId));
        // Each member, the new one included, gets a copy of the current key, so content already
        // sealed in this epoch is readable to them. The local record follows once this has
        // succeeded.
        publishVault(*store, me, *v);
        storeVault(s, *v);
        // Looked up anew because push_back may have moved the entries and left the earlier pointer
        // dangling.
        MemberInfo info = v->member(memberId)->info();
        me.wipe();
        v->wipe();
        return info;
    });
}

// The member leaves the list either way. With rotateKey the vault also gets a new key and epoch
// and its content is sealed again; without it both stay as they are.
void SharedVaults::removeSharedMember(const std::string& userId, const std::string& masterPassword,
                                      const std::string& vaultId,
                                      const std::string& memberAccountId, bool rotateKey) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    _account.verifyMasterPassword(masterPassword);
    _account.withSession([&](const Session& s) {
        Identity me = requireIdentity(s, userId);
        const auto store = requireStorage(s);
        auto v = managedVault(*store, s, me, vaultId, "remove");
        const Member* gone = v->member(memberAccountId);
        if (gone == nullptr)
            throw CoreError::notFound();
        if (gone->role == "owner")
            throw CoreError::invalidInput("the owner cannot be removed from the vault");
        // Copied now, because erasing from the vector below invalidates the pointer.
        const std::string goneHash = accountHash(gone->accountId);
        const std::string goneId = gone->accountId;
        // The state the removed member holds: the notice of their removal is sealed under it.
        VaultState before;
        // Just the three fields publishRemoval() reads are filled in. The key is copied before the
        // rotation zeroes it.
        before.id = v->id;
        before.epoch = v->epoch;
        before.key = v->key;
        std::erase_if(v->members,
                      [&](const Member& m) { return accountHash(m.accountId) == goneHash; });
        const std::string prefix = vaultPrefix(vaultId);
        if (rotateKey) {
            // New key, then every content file sealed again under it; the
            // files are written before the manifest names the new epoch. The
            // key is kept on this device first, so a rotation cut off half-way
            // is finished by the next one instead of losing what it sealed.
            const uint64_t oldEpoch = v->epoch;
            // A full-length pending key belongs to an earlier, interrupted rotation and is used
            // again. A new one would leave the files sealed in that attempt without a key.
            if (v->pendingKey.size() != crypto::kKeySize) {
                // The record is loaded a second time because v already lacks the removed member.
                // Storing v here would record the removal on this device before it has been
                // published.
                auto kept = loadVault(s, vaultId);
                kept->pendingKey = crypto::randomBytes(crypto::kKeySize);
                v->pendingKey = kept->pendingKey;
                storeVault(s, *kept);
                kept->wipe();
            }
            const crypto::SecretBytes oldKey = crypto::SecretBytes::copyOf(v->key);
            const crypto::SecretBytes newKey = crypto::SecretBytes::copyOf(v->pendingKey);
            const auto names = store->listTree(prefix + "data/");
            // With 150 files the batches hold 64, 64 and 22, which bounds how much content is in
            // memory at once.
            for (size_t at = 0; at < names.size(); at += kRotationBatch) {
                const std::vector<std::string> batch(
                    names.begin() + static_cast<std::ptrdiff_t>(at),
                    names.begin() +
                        static_cast<std::ptrdiff_t>(std::min(names.size(), at + kRotationBatch)));
                const auto blobs = store->getMany(batch);
                std::vector<sync::NamedData> out;
                for (size_t i = 0; i < batch.size(); ++i) {
                    // A file deleted since the listing has no blob, and one below 8 bytes has no
                    // epoch to read; both are left alone.
                    if (!blobs[i] || blobs[i]->data.size() < 8)
                        continue;
                    const std::span<const uint8_t> blob(blobs[i]->data);
                    // The 5 is the length of "data/": "shared/<id>/data/a/b" gives "a/b". This
                    // must be the name putContent() used in the binding, or the file would not
                    // open.
                    const std::string rel = batch[i].substr(prefix.size() + 5);
                    if (readLe64(blob.subspan(0, 8)) != oldEpoch)
                        continue;  // sealed under the new key already
                    auto plain = crypto::open(oldKey, {"shared_data", rel, vaultId, "", oldEpoch},
                                              blob.subspan(8));
                    // Nothing has been published yet, so the manifest still names the old epoch
                    // and the member remains. Files already rewritten keep the new epoch in front,
                    // and the pending key stored earlier lets the next attempt skip them.
                    if (!plain)
                        throw CoreError::corrupted(
                            "a content file of the shared vault fails to decrypt; the member "
                            "was not removed");
                    // The next epoch goes both in front of the file and into its binding: content
                    // from epoch 3 comes out marked and sealed for 4.
                    const auto outEpoch = le64(oldEpoch + 1);
                    Bytes sealed(outEpoch.begin(), outEpoch.end());
                    const Bytes body = crypto::seal(
                        newKey, {"shared_data", rel, vaultId, "", oldEpoch + 1}, *plain);
                    sodium_memzero(plain->data(), plain->size());
                    sealed.insert(sealed.end(), body.begin(), body.end());
                    out.push_back({batch[i], std::move(sealed)});
                }
                store->putMany(out);
            }
            // The rewritten files have to be durable before a manifest sends readers to the new
            // epoch.
            store->flush();
            sodium_memzero(v->key.data(), v->key.size());
            // The pending key becomes the current one. Clearing it after the move makes sure the
            // stored record shows no rotation under way.
            v->key = std::move(v->pendingKey);
            v->pendingKey.clear();
            v->epoch = oldEpoch + 1;
        }
        ++v->version;
        v->trustAdmins();
        // Uses the raised version, since removalSigned() accepts a notice only when it is newer
        // than what the removed member's device knows.
        publishRemoval(*store, me, before, goneId, v->version);
        before.wipe();
        // Makes the notice durable before the key copy goes. A device that found neither would
        // report a missing key instead of a removal.
        store->flush();
        store->remove(prefix + "keys/" + goneHash);
        store->remove("invites/" + goneHash + "/" + vaultId);
        publishVault(*store, me, *v);
        // The local record changes last. If publication fails, this device still knows the member
        // and the removal can be run again.
        storeVault(s, *v);
        me.wipe();
        v->wipe();
    });
}

// ----------------------------------------------------------------- content

void SharedVaults::putContent(const std::string& vaultId, const std::string& name,
                              std::span<const uint8_t> content) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    // The whole path is checked, not just the caller's part, and this happens before a session is
    // opened.
    sync::checkName(vaultPrefix(vaultId) + "data/" + name);
    _account.withSession([&](const Session& s) {
        const auto store = requireStorage(s);
        auto v = loadVault(s, vaultId);
        if (!v)
            throw CoreError::notFound();
        const crypto::SecretBytes key = crypto::SecretBytes::copyOf(v->key);
        const auto outEpoch = le64(v->epoch);
        Bytes out(outEpoch.begin(), outEpoch.end());
        // Name, vault and epoch are bound into the seal, so a file copied to another name or vault
        // fails to open there. The epoch put in front tells readers whether they hold the right
        // key.
        const Bytes sealed =
            crypto::seal(key, {"shared_data", name, vaultId, "", v->epoch}, content);
        out.insert(out.end(), sealed.begin(), sealed.end());
        writeBlob(*store, vaultPrefix(vaultId) + "data/" + name, out);
        store->flush();
        v->wipe();
    });
}

std::vector<uint8_t> SharedVaults::getContent(const std::string& vaultId, const std::string& name) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    sync::checkName(vaultPrefix(vaultId) + "data/" + name);
    return _account.withSession([&](const Session& s) {
        const auto store = requireStorage(s);
        // Picks up the new key if the vault was rotated elsewhere. It may also drop the record
        // when this account was removed, which the next test reports as not found.
        refreshVault(store.get(), s, vaultId);
        auto v = loadVault(s, vaultId);
        if (!v)
            throw CoreError::notFound();
        const auto blob = readBlob(*store, vaultPrefix(vaultId) + "data/" + name);
        if (!blob || blob->size() < 8)
            throw CoreError::notFound();
        const uint64_t epoch = readLe64(std::span(*blob).subspan(0, 8));
        const crypto::SecretBytes key = crypto::SecretBytes::copyOf(v->key);
        // Zeroes the keys in v once the key has been copied; the epoch compared below is not
        // affected by the wipe.
        v->wipe();
        if (epoch != v->epoch)
            throw CoreError::notFound();  // sealed under a key this account does not hold
        auto plain = crypto::open(key, {"shared_data", name, vaultId, "", epoch},
                                  std::span(*blob).subspan(8));
        // The epoch matched, so the key is the right one and a failure points to the content,
        // which is why this is not reported as missing.
        if (!plain)
            throw CoreError::corrupted("a content file of the shared vault was altered");
        Bytes out(plain->begin(), plain->end());
        sodium_memzero(plain->data(), plain->size());
        return out;
    });
}

// The result has one entry per requested name, in the same order. A file that is missing, too
// short or of another epoch gives an empty entry, where getContent() would throw. A file that
// fails to open still ends the whole call.
std::vector<std::optional<std::vector<uint8_t>>> SharedVaults::getContents(
    const std::string& vaultId, const std::vector<std::string>& names) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    std::vector<std::string> full;
    full.reserve(names.size());
    for (const auto& name : names) {
        full.push_back(vaultPrefix(vaultId) + "data/" + name);
        // All names are checked before the location is contacted, so one bad name stops the call
        // without any reading.
        sync::checkName(full.back());
    }
    return _account.withSession([&](const Session& s) {
        const auto store = requireStorage(s);
        refreshVault(store.get(), s, vaultId);
        auto v = loadVault(s, vaultId);
        if (!v)
            throw CoreError::notFound();
        const crypto::SecretBytes key = crypto::SecretBytes::copyOf(v->key);
        const uint64_t epoch = v->epoch;
        v->wipe();
        std::vector<std::optional<Bytes>> out(names.size());
        for (size_t at = 0; at < full.size(); at += kRotationBatch) {
            const size_t end = std::min(full.size(), at + kRotationBatch);
            const std::vector<std::string> batch(full.begin() + static_cast<std::ptrdiff_t>(at),
                                                 full.begin() + static_cast<std::ptrdiff_t>(end));
            const auto blobs = store->getMany(batch);
            for (size_t i = 0; i < batch.size(); ++i) {
                if (!blobs[i] || blobs[i]->data.size() < 8)
                    continue;
                const std::span<const uint8_t> blob(blobs[i]->data);
                if (readLe64(blob.subspan(0, 8)) != epoch)
                    continue;
                auto plain = crypto::open(key, {"shared_data", names[at + i], vaultId, "", epoch},
                                          blob.subspan(8));
                if (!plain)
                    throw CoreError::corrupted("a content file of the shared vault was altered");
                // The index is that of the whole request, not of the batch: with 100 names, the
                // first file of the second batch fills entry 64.
                out[at + i] = Bytes(plain->begin(), plain->end());
                sodium_memzero(plain->data(), plain->size());
            }
        }
        return out;
    });
}

void SharedVaults::putContents(const std::string& vaultId,
                               const std::vector<std::pair<std::string, Bytes>>& files) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    // Checked in a loop of its own, so a bad name at the end of the list is found before the first
    // batch is written.
    for (const auto& [name, content] : files)
        sync::checkName(vaultPrefix(vaultId) + "data/" + name);
    _account.withSession([&](const Session& s) {
        const auto store = requireStorage(s);
        auto v = loadVault(s, vaultId);
        if (!v)
            throw CoreError::notFound();
        const crypto::SecretBytes key = crypto::SecretBytes::copyOf(v->key);
        const uint64_t epoch = v->epoch;
        v->wipe();
        std::vector<sync::NamedData> out;
        for (const auto& [name, content] : files) {
            const auto outEpoch = le64(epoch);
            Bytes blob(outEpoch.begin(), outEpoch.end());
            const Bytes sealed =
                crypto::seal(key, {"shared_data", name, vaultId, "", epoch}, content);
            blob.insert(blob.end(), sealed.begin(), sealed.end());
            out.push_back({vaultPrefix(vaultId) + "data/" + name, std::move(blob)});
            // Full batches go out at 64 files and the rest after the loop. Batches already sent
            // are not taken back when a later one fails, so a caller should expect that part of
            // the files may have been written.
            if (out.size() == kRotationBatch) {
                store->putMany(out);
                out.clear();
            }
        }
        if (!out.empty())
            store->putMany(out);
        store->flush();
    });
}

void SharedVaults::removeContent(const std::string& vaultId, const std::string& name) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    sync::checkName(vaultPrefix(vaultId) + "data/" + name);
    _account.withSession([&](const Session& s) {
        const auto store = requireStorage(s);
        // Only a vault this device holds a record of may have content deleted.
        if (!loadVault(s, vaultId))
            throw CoreError::notFound();
        store->remove(vaultPrefix(vaultId) + "data/" + name);
        store->flush();
    });
}

std::vector<std::string> SharedVaults::listContent(const std::string& vaultId,
                                                   const std::string& prefix) {
    std::lock_guard lock(_mutex);
    checkVaultId(vaultId);
    const std::string root = vaultPrefix(vaultId) + "data/";
    return _account.withSession([&](const Session& s) {
        const auto store = requireStorage(s);
        refreshVault(store.get(), s, vaultId);
        if (!loadVault(s, vaultId))
            throw CoreError::notFound();
        std::vector<std::string> out;
        // Names come back relative to "data/" and still contain the given prefix, so they can be
        // passed to getContents() unchanged. The length test drops an entry that is the folder
        // itself.
        for (const auto& name : store->listTree(root + prefix)) {
            if (name.size() > root.size())
                out.push_back(name.substr(root.size()));
        }
        return out;
    });
}

// Reads the local record only, so it needs no storage. An unknown vault gives an empty map, the
// same as one with nothing agreed yet.
std::map<std::string, std::string> SharedVaults::agreedContent(const std::string& vaultId) {
    std::lock_guard lock(_mutex);
    return _account.withSession([&](const Session& s) {
        auto v = loadVault(s, vaultId);
        if (!v)
            return std::map<std::string, std::string>{};
        v->wipe();
        return v->agreed;
    });
}

// Replaces the whole map, so the caller passes all entries and not just the changed ones. An
// unknown vault is silently ignored. The version stays the same because the digests are private to
// this device and not part of the manifest.
void SharedVaults::setAgreedContent(const std::string& vaultId,
                                    const std::map<std::string, std::string>& agreed) {
    std::lock_guard lock(_mutex);
    _account.withSession([&](const Session& s) {
        auto v = loadVault(s, vaultId);
        if (!v)
            return;
        v->agreed = agreed;
        storeVault(s, *v);
        v->wipe();
    });
}

// Looks only at the id column, which is not sealed, so it needs no session. It says that a record
// exists, not that it can be opened.
bool SharedVaults::holds(const std::string& vaultId) {
    return _account.store().read([&](Database& db) {
        auto q = db.query("SELECT 1 FROM shared_vaults WHERE id = ?", vaultId);
        return q.step();
    });
}

}  // namespace core::sharing
