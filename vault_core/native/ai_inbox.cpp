/*
 * Writes queue up as sealed files while the vault is locked and are handed back, opened, once the
 * account key can unwrap the inbox's private key. ensureKey must have written key.json for the
 * same fingerprint before enqueue accepts anything; secretKey then supplies the key that stored
 * opens the entries with. The state of an entry is its file suffix: begin and release rename it,
 * finish deletes it, so the state outlives the process. The public methods that touch the folder
 * take _mutex, and the helpers ending in Locked rely on their caller holding it.
 */
#include "vault_core/native/ai_inbox.h"

#include <sodium.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"
#include "vault_core/native/private_file.h"
#include "vault_core/store/data_dir.h"

namespace core::native {
namespace {

constexpr const char* kKeyFile = "key.json";
constexpr const char* kSealed = ".sealed";
constexpr const char* kApplying = ".applying";

// ensureKey wraps with this binding and secretKey unwraps with it, so both must build it
// identically. A changed field would no longer match the key files already on disk.
crypto::RowBinding wrapBinding(const std::string& fingerprint) {
    return crypto::RowBinding{"ai_inbox", "secret_key", fingerprint, "", 1};
}

std::string toHex(const std::vector<uint8_t>& bytes) {
    // sodium_bin2hex also writes a terminating zero, hence the extra byte that is popped below:
    // two bytes 0a ff need a buffer of five and leave the four characters "0aff".
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

std::optional<std::vector<uint8_t>> fromHex(const std::string& hex) {
    std::vector<uint8_t> out(hex.size() / 2);
    size_t len = 0;
    // An odd length would lose its last digit in the halving above, so it is refused first. With
    // no end pointer passed, sodium_hex2bin fails on text it can't parse to the end.
    if (hex.size() % 2 != 0 ||
        sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr) !=
            0 ||
        len != out.size()) {
        return std::nullopt;
    }
    return out;
}

bool isEntryName(const std::string& name, const char* suffix) {
    // The length must exceed the suffix so that the id is never empty, and names with a leading
    // dot are skipped: "a1.sealed" counts, ".sealed" does not.
    return name.size() > std::strlen(suffix) && name.ends_with(suffix) && name.front() != '.';
}

}  // namespace

AiInbox::AiInbox(std::function<std::filesystem::path()> dir, size_t maxEntries)
    : _dir(std::move(dir)), _maxEntries(maxEntries) {}

// Gives none for an absent, malformed or incomplete key file alike, so callers treat all of these
// as having no key. The secret stays wrapped here; only its hex is decoded.
std::optional<AiInbox::KeyFile> AiInbox::readKeyLocked() {
    const auto text = readFileIfPresent(_dir() / kKeyFile);
    if (!text)
        return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the is_object
    // test below rejects.
    const auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object() || doc.value("version", 0) != 1)
        return std::nullopt;
    KeyFile key;
    key.fingerprint = doc.value("fingerprint", "");
    auto pub = fromHex(doc.value("public_key", ""));
    auto wrapped = fromHex(doc.value("secret_key", ""));
    if (key.fingerprint.empty() || !pub || pub->size() != crypto_box_PUBLICKEYBYTES || !wrapped)
        return std::nullopt;
    key.publicKey = std::move(*pub);
    key.wrappedSecret = std::move(*wrapped);
    return key;
}

// Entries being applied still take up a place. A folder that can't be opened counts as empty, as
// the error code leaves the iterator at its end.
size_t AiInbox::countLocked() {
    std::error_code ec;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(_dir(), ec)) {
        const auto name = e.path().filename().string();
        if (isEntryName(name, kSealed) || isEntryName(name, kApplying))
            ++n;
    }
    return n;
}

size_t AiInbox::size() {
    std::lock_guard lock(_mutex);
    return countLocked();
}

std::optional<std::string> AiInbox::enqueue(const std::string& fingerprint,
                                            const std::string& payload) {
    crypto::ensureInitialized();
    std::lock_guard lock(_mutex);
    const auto key = readKeyLocked();
    if (!key || key->fingerprint != fingerprint)
        return std::nullopt;
    // Counting and writing happen under one lock, so two threads of this object can't both take
    // the last free place.
    if (countLocked() >= _maxEntries)
        return std::nullopt;
    // A sealed box is longer than its text by an ephemeral public key and an authentication tag,
    // 48 bytes together: a payload of 100 bytes gives a file of 148.
    std::string sealed(payload.size() + crypto_box_SEALBYTES, '\0');
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()),
                    reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                    key->publicKey.data());
    const std::string id = crypto::randomToken(16);
    writePrivateFile(_dir() / (id + kSealed), sealed);
    return id;
}

void AiInbox::ensureKey(const Session& session, const std::string& fingerprint) {
    crypto::ensureInitialized();
    std::lock_guard lock(_mutex);
    store::ensurePrivateDir(_dir());
    // A matching pair must be kept: a new one would leave the entries already sealed to the old
    // public key impossible to open.
    if (const auto key = readKeyLocked(); key && key->fingerprint == fingerprint)
        return;
    std::vector<uint8_t> pub(crypto_box_PUBLICKEYBYTES);
    crypto::SecretBytes secret(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(pub.data(), secret.data());
    const auto wrapped = session.sealForAccount(
        wrapBinding(fingerprint),
        std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size()));
    const nlohmann::ordered_json doc = {{"version", 1},
                                        {"fingerprint", fingerprint},
                                        {"public_key", toHex(pub)},
                                        {"secret_key", toHex(wrapped)}};
    // This replaces any key file of another fingerprint. Entries sealed to the former key stay in
    // the folder, and stored lists them without a payload.
    writePrivateFile(_dir() / kKeyFile, doc.dump());
}

// Unwraps the secret with the session and copies it into SecretBytes. The plain string in between
// is wiped on both ways out once it has been filled, and a secret of the wrong length counts as no
// key.
std::optional<crypto::SecretBytes> AiInbox::secretKey(const Session& session,
                                                      const std::string& fingerprint) {
    std::lock_guard lock(_mutex);
    const auto key = readKeyLocked();
    if (!key || key->fingerprint != fingerprint)
        return std::nullopt;
    std::string plain;
    try {
        plain = session.openForAccount(wrapBinding(fingerprint), key->wrappedSecret);
    } catch (const CoreError&) {
        return std::nullopt;  // wrapped under another account key
    }
    if (plain.size() != crypto_box_SECRETKEYBYTES) {
        sodium_memzero(plain.data(), plain.size());
        return std::nullopt;
    }
    auto secret = crypto::SecretBytes::copyOf(
        std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    sodium_memzero(plain.data(), plain.size());
    return secret;
}

// Without a key the entries are still listed, with no payload. One that fails to open is listed
// too, so that the caller learns its id and can finish it.
std::vector<AiInbox::Stored> AiInbox::stored(const crypto::SecretBytes* secretKey) {
    crypto::ensureInitialized();
    std::lock_guard lock(_mutex);
    // Opening a sealed box needs both halves of the pair. The public half is computed from the
    // given secret, so it fits that secret whatever key.json now holds.
    std::vector<uint8_t> pub(crypto_box_PUBLICKEYBYTES);
    if (secretKey)
        crypto_scalarmult_base(pub.data(), secretKey->data());

    struct Found {
        std::string id;
        std::filesystem::path path;
        std::filesystem::file_time_type time;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(_dir(), ec)) {
        const auto name = e.path().filename().string();
        const bool sealed = isEntryName(name, kSealed);
        if (!sealed && !isEntryName(name, kApplying))
            continue;
        const auto id = name.substr(0, name.size() - std::strlen(sealed ? kSealed : kApplying));
        std::error_code tec;
        found.push_back({id, e.path(), std::filesystem::last_write_time(e.path(), tec)});
    }
    // Oldest first: the order the writes arrived in.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Renaming leaves a file's write time alone, so an entry keeps its place through begin and
        // release. Equal times fall back to the id, which keeps the order stable between calls.
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    });

    std::vector<Stored> out;
    for (auto& f : found) {
        Stored s{f.id, std::nullopt};
        const auto sealed = readFileIfPresent(f.path);
        // The length test comes before the subtraction below, which would wrap around to a huge
        // size for a file of, say, 10 bytes.
        if (secretKey && sealed && sealed->size() >= crypto_box_SEALBYTES) {
            std::string plain(sealed->size() - crypto_box_SEALBYTES, '\0');
            if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.data()),
                                     reinterpret_cast<const unsigned char*>(sealed->data()),
                                     sealed->size(), pub.data(), secretKey->data()) == 0) {
                s.payload = std::move(plain);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// The rename is a single step, so a stop at any moment leaves the entry under one name or the
// other.
bool AiInbox::begin(const std::string& id) {
    std::lock_guard lock(_mutex);
    const auto from = _dir() / (id + kSealed);
    const auto to = _dir() / (id + kApplying);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    std::error_code ec;
    return std::filesystem::exists(to, ec);  // left by a run that stopped while applying it
}

// Removes both names, so it works whether or not begin was called. A file that is already gone is
// not an error.
void AiInbox::finish(const std::string& id) {
    std::lock_guard lock(_mutex);
    std::error_code ec;
    std::filesystem::remove(_dir() / (id + kApplying), ec);
    std::filesystem::remove(_dir() / (id + kSealed), ec);
}

// Undoes begin. When there is no applying file the rename fails and nothing changes.
void AiInbox::release(const std::string& id) {
    std::lock_guard lock(_mutex);
    const auto from = _dir() / (id + kApplying);
    const auto to = _dir() / (id + kSealed);
    ::rename(from.c_str(), to.c_str());
}

}  // namespace core::native
