#pragma once

// The AI inbox: writes that AI clients send while the vault is locked are
// stored sealed (libsodium sealed boxes) to the inbox's public key, which is
// kept in the clear so that sealing needs no secret. Its private key is
// stored wrapped under the account key, so only an unlocked vault can open
// what was queued. One key pair per account: it carries the account's
// fingerprint, and after a key rotation (new account key, new fingerprint)
// the old pair is void: nothing is queued until the next unlock makes a new one.
//
// Layout of the folder (0700, files 0600):
//   key.json          {"version","fingerprint","public_key","secret_key"}
//   <id>.sealed       one queued write
//   <id>.applying     the write being applied (left behind only by a crash,
//                     and then applied again: applying is idempotent)

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/account/session.h"
#include "vault_core/crypto/secret_bytes.h"

namespace core::native {

class AiInbox {
public:
    // `dir` names the folder; it is asked for at each use, because the data
    // folder may not be known yet when the inbox is made.
    AiInbox(std::function<std::filesystem::path()> dir, size_t maxEntries);

    // Seals `payload` for the account with this fingerprint and stores it;
    // returns its id. None when the inbox has no key for this account, or is
    // full. Needs no unlocked vault.
    std::optional<std::string> enqueue(const std::string& fingerprint, const std::string& payload);

    // Makes sure a key pair for this account exists (unlocked).
    void ensureKey(const Session& session, const std::string& fingerprint);
    // The private key of this account's pair; none when there is no usable pair.
    std::optional<crypto::SecretBytes> secretKey(const Session& session,
                                                 const std::string& fingerprint);

    struct Stored {
        std::string id;
        // The opened payload; none when it could not be opened (damaged, or
        // sealed to a key that is gone).
        std::optional<std::string> payload;
    };
    // Every stored write, oldest first, opened with `secretKey`; nothing is
    // marked. Writes are then applied one at a time: begin, apply, finish.
    std::vector<Stored> stored(const crypto::SecretBytes* secretKey);
    // Marks the write as being applied; false when it is gone.
    bool begin(const std::string& id);
    // The write was applied (or reported as failed): forget it.
    void finish(const std::string& id);
    // The write was not applied after all: it waits for the next unlock.
    void release(const std::string& id);

    size_t size();
    std::filesystem::path dir() const { return _dir(); }

private:
    struct KeyFile {
        std::string fingerprint;
        std::vector<uint8_t> publicKey;
        std::vector<uint8_t> wrappedSecret;
    };
    std::optional<KeyFile> readKeyLocked();
    size_t countLocked();

    std::function<std::filesystem::path()> _dir;
    size_t _maxEntries;
    std::mutex _mutex;
};

}  // namespace core::native
