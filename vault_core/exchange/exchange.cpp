/*
 * Turns vault items into sealed text and back, in two forms: a bundle of many items under a
 * password and an envelope of one item under a random key. Both ways out gather the item data,
 * encode it with the wire codec, seal it and wipe the encoded bytes. Both ways in run cheap checks
 * on size and form first, then compare a short key id, then open the seal, and decode last. What
 * stands in clear beside the sealed bytes (the bundle's header line, the envelope's expiry and key
 * id) is bound into the seal, so both sides must build that binding from identical values.
 */
#include "vault_core/exchange/exchange.h"

#include <sodium.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "vault_core/account/account.h"
#include "vault_core/common/bounded_json.h"
#include "vault_core/common/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/exchange/item_json.h"
#include "vault_core/exchange/text_encoding.h"

namespace core::exchange {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::string_view kBundleFormat = "tessaro-vault-bundle";
constexpr int kBundleVersion = 1;
constexpr std::string_view kEnvelopePrefix = "TQSHARE1.";
constexpr std::string_view kKeyPrefix = "TQS1-";
// Written as 16 hex digits in a bundle's header and as 8 raw bytes in an envelope, so changing it
// makes existing files unreadable.
constexpr size_t kKeyIdBytes = 8;
// Bounds on a bundle's own key derivation settings, read before the password
// can be checked.
constexpr uint64_t kMaxBundleOps = 64;
// Outright limits: a header above 64 passes or 2 GiB is refused as damaged. Between the program's
// own ceiling and these, the user's agreement decides.
constexpr uint64_t kMaxBundleMemory = 2ull * 1024 * 1024 * 1024;

}  // namespace

// What a bundle holds per item: everything Items needs to create it again. Outside the unnamed
// namespace, where clang would call the records' field-name constants unused.
namespace bundle {
struct BundleAttachment {
    std::string fileName;
    std::string mimeType;
    std::vector<uint8_t> content;
    WIRE_RECORD(BundleAttachment, fileName, mimeType, content)
};
struct BundleItem {
    items::ItemInput input;
    bool archived = false;
    std::optional<items::ReminderDto> reminder;
    std::vector<BundleAttachment> attachments;
    WIRE_RECORD(BundleItem, input, archived, reminder, attachments)
};
struct BundleContent {
    uint32_t version = 1;
    std::vector<BundleItem> items;
    WIRE_RECORD(BundleContent, version, items)
};
}  // namespace bundle
using bundle::BundleAttachment;
using bundle::BundleContent;
using bundle::BundleItem;

namespace {

// An identifier of a key that tells a wrong key from an altered file.
Bytes keyId(const crypto::SecretBytes& key, std::string_view purpose) {
    Bytes out(kKeyIdBytes);
    // A keyed hash with the purpose as message and the key as key, so the id can stand in clear
    // beside the sealed data. The two purposes in use, "tqvault-key" and "tqshare-key", give one
    // key different ids.
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const uint8_t*>(purpose.data()),
                       purpose.size(), key.data(), key.size());
    return out;
}

// ------------------------------------------------------------ share keys

constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// "TQS1-XXXXX-XXXXX-...": the 32 key bytes in base32, in groups of five.
std::string formatKey(const crypto::SecretBytes& key) {
    std::string digits;
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        // Older bits run off the top of the 32-bit buffer harmlessly: at most 4 unwritten bits
        // plus the 8 new ones matter at a time.
        buffer = buffer << 8 | key.data()[i];
        bits += 8;
        while (bits >= 5) {
            digits += kBase32[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // 32 bytes are 256 bits, which makes 51 full digits and 1 bit over. That bit is shifted left
    // by 4 to become the top bit of digit 52.
    if (bits > 0)
        digits += kBase32[(buffer << (5 - bits)) & 31];
    std::string out(kKeyPrefix);
    for (size_t i = 0; i < digits.size(); ++i) {
        // The test on i keeps a hyphen from following the prefix's own. 52 digits give ten groups
        // of five and a last one of two.
        if (i > 0 && i % 5 == 0)
            out += '-';
        out += digits[i];
    }
    // The digits are the key itself in another spelling, so this working copy is wiped; the
    // returned text is the caller's to protect.
    sodium_memzero(digits.data(), digits.size());
    return out;
}

// Reverses formatKey, forgiving what typing and pasting change: letter case, spaces, line breaks
// and hyphens anywhere after the prefix. Any other character, or a digit count that does not yield
// exactly the key's size, is refused as invalidInput.
crypto::SecretBytes parseKey(std::string_view text) {
    auto notAKey = [] {
        return CoreError::invalidInput(
            "this is not a TQS1- key; paste the whole key the sender gave you");
    };
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // The length comes first, as std::equal reads as many characters of text as the prefix has.
    if (text.size() < kKeyPrefix.size() ||
        !std::equal(kKeyPrefix.begin(), kKeyPrefix.end(), text.begin(), [](char a, char b) {
            return a == std::toupper(static_cast<unsigned char>(b));
        })) {
        throw notAKey();
    }
    text.remove_prefix(kKeyPrefix.size());
    crypto::SecretBytes key(crypto::kKeySize);
    uint32_t buffer = 0;
    int bits = 0;
    size_t n = 0;
    for (const char raw : text) {
        if (raw == '-' || std::isspace(static_cast<unsigned char>(raw)))
            continue;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        const char* at = std::strchr(kBase32, c);
        // strchr also finds the terminating zero of kBase32, so a zero character in the text would
        // otherwise count as a digit of value 32.
        if (at == nullptr || c == '\0')
            throw notAKey();
        buffer = buffer << 5 | static_cast<uint32_t>(at - kBase32);
        bits += 5;
        if (bits >= 8) {
            // After 52 digits all 32 bytes are filled and 4 padding bits remain. A 53rd digit
            // makes 9 bits, enough for a byte that has no room, and ends here instead of writing
            // past the key.
            if (n == key.size())
                throw notAKey();
            key.data()[n++] = static_cast<uint8_t>(buffer >> (bits - 8));
            bits -= 8;
        }
    }
    if (n != key.size())
        throw notAKey();
    return key;
}

// Shared by sealing and opening, so the two cannot drift apart. With the key id and the expiry in
// it, an envelope whose clear expiry was changed no longer opens.
crypto::RowBinding envelopeBinding(std::string_view keyIdHex, uint64_t expiresAt) {
    return {"share_envelope", "item", keyIdHex, "", expiresAt};
}

uint64_t readLe64(const uint8_t* p) {
    uint64_t v = 0;
    // Starts at the highest byte, so the bytes 01 02 followed by six zeros give 0x0201, which is
    // 513, on a machine of either byte order.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

}  // namespace

crypto::KdfParams defaultBundleKdf() {
    // libsodium's preset is 3 passes over 256 MiB, within the program's own ceiling, so restoring
    // a bundle made with it asks no question.
    return crypto::KdfParams{crypto_pwhash_ALG_ARGON2ID13, crypto_pwhash_OPSLIMIT_MODERATE,
                             crypto_pwhash_MEMLIMIT_MODERATE};
}

Exchange::Exchange(Account& account, items::Items& items, derivation::Derivations& derivations,
                   crypto::KdfParams bundleKdf)
    : _account(account), _items(items), _derivations(derivations), _bundleKdf(bundleKdf) {}

// ------------------------------------------------------------------ bundles

std::string Exchange::exportEncryptedBundle(const std::string& password) {
    if (password.size() < 8)
        throw CoreError::invalidInput("the export password must be at least 8 characters");
    BundleContent content;
    // Runs parallel to content.items: both grow once per item in the callback below, and an item's
    // ids follow the order of its attachments. The later loop relies on these matching indexes.
    std::vector<std::pair<std::string, std::vector<std::string>>> files;  // item id, attachment ids
    _items.reads().forEachItem(items::VaultScope::active(), [&](const items::ItemView& v) {
        // Returns before either list grows, so skipping an item in the trash keeps the indexes
        // aligned.
        if (v.summary.deletedAt)
            return;
        BundleItem b;
        b.input.title = v.summary.title;
        b.input.subtitle = v.summary.subtitle;
        b.input.favorite = v.summary.favorite;
        b.input.tags = v.summary.tags;
        b.input.body = v.body;
        b.input.customFields = v.customFields;
        b.archived = v.summary.archivedAt.has_value();
        b.reminder = v.reminder;
        std::vector<std::string> ids;
        for (const auto& a : v.attachments) {
            // The content stays empty here and is filled in once the walk over the items is over.
            b.attachments.push_back({a.fileName, a.mimeType, {}});
            ids.push_back(a.id);
        }
        files.emplace_back(v.summary.id, std::move(ids));
        content.items.push_back(std::move(b));
    });
    for (size_t i = 0; i < content.items.size(); ++i) {
        for (size_t k = 0; k < files[i].second.size(); ++k) {
            content.items[i].attachments[k].content = _items.attachments().readAttachment(
                files[i].first, files[i].second[k], std::nullopt);
        }
    }
    Bytes plain = wire::encoded(content);
    // The encoded copy now holds the files' bytes, so the separate ones are wiped before the slow
    // key derivation.
    for (auto& item : content.items) {
        for (auto& a : item.attachments)
            sodium_memzero(a.content.data(), a.content.size());
    }

    // A fresh salt for each export gives the same password a different key every time. It travels
    // in the header, since the import needs it to derive that key again.
    const Bytes salt = crypto::randomBytes(crypto::kKdfSaltSize);
    const crypto::SecretBytes key = crypto::deriveKey(password, salt, _bundleKdf);
    nlohmann::ordered_json header;
    header["format"] = kBundleFormat;
    header["version"] = kBundleVersion;
    header["kdf"] = {{"algorithm", "argon2id13"},
                     {"opsLimit", _bundleKdf.opsLimit},
                     {"memLimit", _bundleKdf.memLimit},
                     {"salt", toBase64(salt)}};
    header["key"] = toHex(keyId(key, "tqvault-key"));
    header["createdAt"] = _account.now();
    // This exact text is both written and bound into the seal. The import binds the line as it
    // read it and does not dump the parsed JSON again, as any change in spacing or field order
    // would make opening fail.
    const std::string headerLine = header.dump();
    const Bytes sealed = crypto::seal(key, {"vault_bundle", "items", headerLine, "", 1}, plain);
    sodium_memzero(plain.data(), plain.size());
    return headerLine + "\n" + toBase64(sealed) + "\n";
}

uint32_t Exchange::importEncryptedBundle(const std::string& bundle, const std::string& password) {
    if (bundle.size() > kMaxBundleBytes)
        throw CoreError::invalidInput(
            "the file is larger than any Tessaro backup; choose the .tqvault file");
    const size_t newline = bundle.find('\n');
    const auto notABundle = [] {
        return CoreError::invalidInput(
            "not a Tessaro backup: choose a .tqvault file made by Encrypted export");
    };
    // The first line must end within 4096 bytes, so a large foreign file is turned away without
    // being parsed.
    if (newline == std::string::npos || newline > 4096)
        throw notABundle();
    const std::string headerLine = bundle.substr(0, newline);
    const auto header = parseBoundedJson(headerLine, {.maxBytes = 4096}).value_or(nullptr);
    if (!header.is_object() || header.value("format", "") != kBundleFormat)
        throw notABundle();
    if (header.value("version", 0) != kBundleVersion) {
        throw CoreError::invalidInput(
            "this backup was made by a newer Tessaro; update Tessaro to restore it");
    }
    const auto& kdf = header.value("kdf", nlohmann::json::object());
    crypto::KdfParams params{crypto_pwhash_ALG_ARGON2ID13, kdf.value("opsLimit", uint64_t{0}),
                             kdf.value("memLimit", uint64_t{0})};
    const auto salt = fromBase64(kdf.value("salt", ""));
    const auto body = fromBase64(std::string_view(bundle).substr(newline + 1));
    // These numbers come from the file and steer how much memory and time the derivation takes, so
    // they are bounded before anything is derived from them.
    if (kdf.value("algorithm", "") != "argon2id13" || !salt ||
        salt->size() != crypto::kKdfSaltSize || params.opsLimit > kMaxBundleOps ||
        params.memLimit > kMaxBundleMemory || !crypto::isUsable(params)) {
        throw CoreError::corrupted("the backup's header is damaged; it cannot be opened");
    }
    if (!body)
        throw CoreError::corrupted("the backup is damaged or cut short; export it again");
    // Checked before the slow part: a locked vault fails at once.
    if (!_account.isUnlocked())
        throw CoreError::notUnlocked();
    // A header may ask more than this program ever chooses: then only with the user's consent.
    const std::string settings = "tqvault:" + toBase64(*salt) + ":" +
                                 std::to_string(params.opsLimit) + ":" +
                                 std::to_string(params.memLimit);
    Bytes derived = _derivations.run(
        std::span(reinterpret_cast<const uint8_t*>(settings.data()), settings.size()),
        derivation::argon2Cost(params.memLimit, params.opsLimit), [&] {
            const crypto::SecretBytes k = crypto::deriveKey(password, *salt, params);
            // Handed back as plain bytes because the derivation may run in a child process, whose
            // memory the caller does not see.
            return Bytes(k.data(), k.data() + k.size());
        });
    const crypto::SecretBytes key = crypto::SecretBytes::copyOf(derived);
    sodium_memzero(derived.data(), derived.size());
    // Tells a wrong password from a damaged file: a different id means another key, while a
    // matching id with a failed open below means altered data.
    if (header.value("key", "") != toHex(keyId(key, "tqvault-key")))
        throw CoreError::invalidCredentials();
    auto plain = crypto::open(key, {"vault_bundle", "items", headerLine, "", 1}, *body);
    if (!plain)
        throw CoreError::corrupted("the backup was altered or cut short; it cannot be restored");
    BundleContent content;
    try {
        wire::Reader r(reinterpret_cast<const uint8_t*>(plain->data()), plain->size());
        content = wire::get<BundleContent>(r);
    } catch (const std::exception&) {
        sodium_memzero(plain->data(), plain->size());
        throw CoreError::corrupted(
            "the backup's content cannot be read; it may come from a newer Tessaro");
    }
    sodium_memzero(plain->data(), plain->size());
    std::vector<items::NewItem> items;
    items.reserve(content.items.size());
    for (auto& b : content.items) {
        items::NewItem n{std::move(b.input), b.archived, std::move(b.reminder), {}};
        for (auto& a : b.attachments)
            n.attachments.push_back(
                {std::move(a.fileName), std::move(a.mimeType), std::move(a.content)});
        items.push_back(std::move(n));
    }
    // Taken before the items are moved into createItems, after which the vector's size no longer
    // tells anything.
    const auto count = static_cast<uint32_t>(items.size());
    // The whole bundle goes in with one call; a bundle without items makes no call and answers 0.
    if (!items.empty())
        _items.writes().createItems(std::move(items), std::nullopt);
    return count;
}

// ----------------------------------------------------------------- envelopes

ShareEnvelopeDto Exchange::createShareEnvelope(const std::string& itemId, uint64_t ttlSeconds) {
    // The upper bound also keeps the multiplication by 1000 below far from overflowing: a year of
    // 366 days is 31,622,400,000 ms.
    if (ttlSeconds == 0 || ttlSeconds > kMaxEnvelopeTtlSeconds)
        throw CoreError::invalidInput("the share lifetime must be between 1 second and a year");
    const items::ItemDetail d = _items.reads().getItem(itemId, std::nullopt);
    // Files, reminder and archived state are not part of ItemInput and stay behind; the sender's
    // favorite mark is cleared too.
    items::ItemInput input;
    input.title = d.summary.title;
    input.subtitle = d.summary.subtitle;
    input.favorite = false;
    input.tags = d.summary.tags;
    input.body = d.body;
    input.customFields = d.customFields;
    Bytes plain = wire::encoded(input);

    const crypto::SecretBytes key = crypto::SecretBytes::random(crypto::kKeySize);
    const uint64_t expiresAt = static_cast<uint64_t>(_account.now()) + ttlSeconds * 1000;
    const Bytes id = keyId(key, "tqshare-key");
    const Bytes sealed = crypto::seal(key, envelopeBinding(toHex(id), expiresAt), plain);
    sodium_memzero(plain.data(), plain.size());
    // Layout before base64: 8 bytes of expiry, lowest byte first, 8 bytes of key id, then the
    // sealed item. openEnvelope reads at these fixed offsets, so both must change together.
    Bytes raw(8);
    for (int i = 0; i < 8; ++i)
        raw[static_cast<size_t>(i)] = static_cast<uint8_t>(expiresAt >> (8 * i));
    raw.insert(raw.end(), id.begin(), id.end());
    raw.insert(raw.end(), sealed.begin(), sealed.end());
    return {std::string(kEnvelopePrefix) + toBase64(raw, Base64::urlNoPadding), formatKey(key),
            expiresAt};
}

items::ItemInput Exchange::openEnvelope(const std::string& envelope, const std::string& keyText) {
    // The key is parsed first, so a mistyped one is reported before the envelope is looked at.
    const crypto::SecretBytes key = parseKey(keyText);
    std::string_view text = envelope;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (text.size() > kMaxEnvelopeBytes || !text.starts_with(kEnvelopePrefix))
        throw CoreError::invalidInput(
            "not a Tessaro share: choose the .tqshare file the sender gave you");
    text.remove_prefix(kEnvelopePrefix.size());
    const auto raw = fromBase64(text, Base64::urlNoPadding);
    // Also guards the fixed offsets below: with fewer than 16 bytes, reading the expiry and the id
    // would run past the end.
    if (!raw || raw->size() < 8 + kKeyIdBytes + crypto::kSealOverhead)
        throw CoreError::corrupted(
            "the share was cut short or edited; ask the sender for a new one");
    const uint64_t expiresAt = readLe64(raw->data());
    const std::span<const uint8_t> id(raw->data() + 8, kKeyIdBytes);
    if (keyId(key, "tqshare-key") != Bytes(id.begin(), id.end()))
        throw CoreError::invalidCredentials();
    auto plain = crypto::open(key, envelopeBinding(toHex(id), expiresAt),
                              std::span(*raw).subspan(8 + kKeyIdBytes));
    if (!plain)
        throw CoreError::corrupted(
            "the share was altered or cut short; ask the sender for a new one");
    // Wipes the opened text however the function is left: by the return, by the expiry check or by
    // a failed decode. It holds a reference into plain, so it is declared after the check that
    // plain has a value.
    struct Wipe {
        std::string& s;
        ~Wipe() { sodium_memzero(s.data(), s.size()); }
    } wipe{*plain};
    // Checked after opening, as the expiry is proven genuine only then; an edited one ends as
    // corrupted above. The very millisecond of expiry already counts as expired.
    if (static_cast<uint64_t>(_account.now()) >= expiresAt)
        throw CoreError::invalidInput("this share has expired; ask the sender for a new one");
    try {
        wire::Reader r(reinterpret_cast<const uint8_t*>(plain->data()), plain->size());
        return wire::get<items::ItemInput>(r);
    } catch (const std::exception&) {
        throw CoreError::corrupted(
            "the share's content cannot be read; it may come from a newer Tessaro");
    }
}

std::string Exchange::openShareEnvelope(const std::string& envelope, const std::string& key) {
    return itemToJson(openEnvelope(envelope, key)).dump();
}

std::string Exchange::importShareEnvelopeToVault(const std::string& envelope,
                                                 const std::string& key) {
    // Enters as not archived, with no reminder and no files, as an envelope carries none of these.
    items::NewItem item{openEnvelope(envelope, key), false, std::nullopt, {}};
    std::vector<items::NewItem> one;
    one.push_back(std::move(item));
    return _items.writes().createItems(std::move(one), std::nullopt).front().id;
}

}  // namespace core::exchange
