#pragma once

// The KeePass database container (KDBX 3.1 and 4): the header, the key
// derivation (AES-KDF, Argon2d, Argon2id), the outer cipher (AES-256,
// ChaCha20, Twofish), the block stream with its hashes or HMACs, the gzip
// payload and the inner stream that hides protected values. What comes out
// is the XML document, still with protected values hidden, and the stream
// that reveals them in document order.
//
// Failures: invalidInput for a file that is not a KeePass database (or a
// version we do not read), invalidCredentials when the password or key file
// does not open it, corrupted when it opens but fails a check.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vault_core/derivation/costly_derivation.h"

namespace core::importers::kdbx {

// Reveals protected values: XORs them with the next bytes of the inner
// stream (Salsa20 or ChaCha20), in the order they appear in the document.
class InnerStream {
public:
    virtual ~InnerStream() = default;
    virtual void apply(std::span<uint8_t> data) = 0;
};

struct Opened {
    int majorVersion = 0;
    std::string xml;
    std::unique_ptr<InnerStream> stream;
    // KDBX 4 keeps attachments in the inner header, in reference order.
    std::vector<std::vector<uint8_t>> binaries;
};

// The largest payload after decompression.
inline constexpr size_t kMaxPayloadBytes = size_t{512} * 1024 * 1024;

Opened open(std::span<const uint8_t> file, const std::string& password,
            const std::optional<std::vector<uint8_t>>& keyFile,
            derivation::Derivations& derivations);

// The 32-byte key a key file stands for (XML 1.0 / 2.0, 32 raw bytes, 64 hex
// digits, or the SHA-256 of anything else). corrupted for an XML key file
// whose hash does not match.
std::vector<uint8_t> keyFileKey(std::span<const uint8_t> keyFile);

// Inflates gzip data, refusing output beyond `maxBytes` (corrupted).
std::vector<uint8_t> gunzip(std::span<const uint8_t> data, size_t maxBytes);

std::vector<uint8_t> base64Decode(std::string_view text);

}  // namespace core::importers::kdbx
