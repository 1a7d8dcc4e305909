/*
 * Seals a value into one self-contained byte string and opens it again, tied to the place it is
 * stored. A RowBinding is turned into associated data that the cipher authenticates but does not
 * store, so both sides must rebuild it from the same row fields and version. The two opening
 * functions share one decrypt step and differ in where the plaintext lands: an ordinary string or
 * guarded memory. A value that does not open gives an absent result, while a key of the wrong size
 * throws.
 */
#include "vault_core/crypto/aead.h"

#include <sodium.h>

#include "vault_core/common/core_error.h"

namespace core::crypto {
namespace {

constexpr uint8_t kFormat = 1;
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The header spells the sizes out as numbers, so it needs no libsodium include. This stops the
// build if they ever disagree with the library.
static_assert(kSealOverhead == 1 + kNonce + kTag);

// Writes the length as four bytes, lowest first, then the text: "items" becomes 05 00 00 00 and
// its five letters.
void putField(std::vector<uint8_t>& out, std::string_view v) {
    const auto n = static_cast<uint32_t>(v.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), v.begin(), v.end());
}

void checkKey(const SecretBytes& key) {
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
        throw CoreError::internal("encryption key has the wrong size");
    }
}

// Decrypts into `out` (sized by the caller); false when the value does not open.
bool openInto(const SecretBytes& key, const RowBinding& row, std::span<const uint8_t> sealed,
              uint8_t* out) {
    // The length test must come first, since the subtraction and offsets below rely on a full
    // nonce and tag being there.
    if (sealed.size() < kSealOverhead || sealed[0] != kFormat)
        return false;
    const auto ad = associatedData(row);
    unsigned long long n = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(
               out, &n, nullptr, sealed.data() + 1 + kNonce, sealed.size() - 1 - kNonce, ad.data(),
               ad.size(), sealed.data() + 1, key.data()) == 0;
}

}  // namespace

std::vector<uint8_t> associatedData(const RowBinding& row) {
    std::vector<uint8_t> out;
    out.reserve(32 + row.table.size() + row.column.size() + row.rowId.size() + row.vaultId.size());
    putField(out, "tessaro-row");
    out.push_back(kFormat);
    putField(out, row.table);
    putField(out, row.column);
    putField(out, row.rowId);
    putField(out, row.vaultId);
    // The version has a fixed width of eight bytes, so it needs no length prefix.
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(row.version >> (8 * i)));
    return out;
}

std::vector<uint8_t> seal(const SecretBytes& key, const RowBinding& row,
                          std::span<const uint8_t> plaintext) {
    ensureInitialized();
    checkKey(key);
    const auto ad = associatedData(row);
    std::vector<uint8_t> out(kSealOverhead + plaintext.size());
    out[0] = kFormat;
    // The nonce is stored unencrypted after the format byte, because opening needs the same one.
    randombytes_buf(out.data() + 1, kNonce);
    unsigned long long n = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 1 + kNonce, &n, plaintext.data(),
                                               plaintext.size(), ad.data(), ad.size(), nullptr,
                                               out.data() + 1, key.data());
    return out;
}

std::optional<std::string> open(const SecretBytes& key, const RowBinding& row,
                                std::span<const uint8_t> sealed) {
    ensureInitialized();
    checkKey(key);
    // Checked here as well as in openInto, because the subtraction below would wrap round to a
    // huge size.
    if (sealed.size() < kSealOverhead)
        return std::nullopt;
    std::string out(sealed.size() - kSealOverhead, '\0');
    if (!openInto(key, row, sealed, reinterpret_cast<uint8_t*>(out.data()))) {
        return std::nullopt;
    }
    return out;
}

std::optional<SecretBytes> openSecret(const SecretBytes& key, const RowBinding& row,
                                      std::span<const uint8_t> sealed) {
    ensureInitialized();
    checkKey(key);
    // Exactly kSealOverhead bytes means an empty plaintext: open returns an empty string for it,
    // but an empty key counts as absent here.
    if (sealed.size() <= kSealOverhead)
        return std::nullopt;
    SecretBytes out(sealed.size() - kSealOverhead);
    if (!openInto(key, row, sealed, out.data()))
        return std::nullopt;
    return out;
}

}  // namespace core::crypto
