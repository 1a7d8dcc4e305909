/*
 * Opens a KDBX file and hands back its XML, its attachments and the stream that reveals protected
 * values. open() reads the outer header, hashes the password and key file into a composite key and
 * lets openWith() try it. There the composite goes through the header's key derivation, is mixed
 * with the master seed, and the result decrypts the payload, which is then unpacked. An empty
 * result means that the key does not fit, so another can be tried, while a file that breaks the
 * format throws. Keys are wiped as their holders go out of scope.
 */
#include "vault_core/importers/kdbx_container.h"

#include <argon2.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "vault_core/common/core_error.h"
#include "vault_core/derivation/costly_derivation.h"

namespace core::importers::kdbx {
namespace {

using Bytes = std::vector<uint8_t>;
using Uuid = std::array<uint8_t, 16>;

// The first eight bytes of a file, read as two little-endian numbers; readHeader refuses anything
// else before looking further.
constexpr uint32_t kSignature1 = 0x9AA2D903;
constexpr uint32_t kSignature2 = 0xB54BFB67;

constexpr Uuid kCipherAes = {0x31, 0xc1, 0xf2, 0xe6, 0xbf, 0x71, 0x43, 0x50,
                             0xbe, 0x58, 0x05, 0x21, 0x6a, 0xfc, 0x5a, 0xff};
constexpr Uuid kCipherChaCha = {0xd6, 0x03, 0x8a, 0x2b, 0x8b, 0x6f, 0x4c, 0xb5,
                                0xa5, 0x24, 0x33, 0x9a, 0x31, 0xdb, 0xb5, 0x9a};
constexpr Uuid kCipherTwofish = {0xad, 0x68, 0xf2, 0x9f, 0x57, 0x6f, 0x4b, 0xb9,
                                 0xa3, 0x6a, 0xd4, 0x7a, 0xf9, 0x65, 0x34, 0x6c};
// Both AES ids lead deriveTransformed to the same aesKdf.
constexpr Uuid kKdfAes3 = {0xc9, 0xd9, 0xf3, 0x9a, 0x62, 0x8a, 0x44, 0x60,
                           0xbf, 0x74, 0x0d, 0x08, 0xc1, 0x8a, 0x4f, 0xea};
constexpr Uuid kKdfAes4 = {0x7c, 0x02, 0xbb, 0x82, 0x79, 0xa7, 0x4a, 0xc0,
                           0x92, 0x7d, 0x11, 0x4a, 0x00, 0x64, 0x82, 0x38};
constexpr Uuid kKdfArgon2d = {0xef, 0x63, 0x6d, 0xdf, 0x8c, 0x29, 0x44, 0x4b,
                              0x91, 0xf7, 0xa9, 0xa4, 0x03, 0xe3, 0x0a, 0x0c};
constexpr Uuid kKdfArgon2id = {0x9e, 0x29, 0x8b, 0x19, 0x56, 0xdb, 0x47, 0x73,
                               0xb2, 0x3d, 0xfc, 0x3e, 0xc6, 0xf0, 0xa1, 0xe6};

// Bounds on key-derivation settings: a hostile header must not make us
// spend hours or all memory before we can tell the password is wrong.
constexpr uint64_t kMaxAesRounds = 200'000'000;
// The header's "M" is in bytes too, while libargon2 counts in KiB: this limit is 2,147,483,648
// bytes, or 2,097,152 KiB.
constexpr uint64_t kMaxArgonMemory = 2ull * 1024 * 1024 * 1024;  // bytes
constexpr uint64_t kMaxArgonIterations = 1000;
constexpr uint32_t kMaxArgonLanes = 64;

[[noreturn]] void notKdbx() {
    throw CoreError::invalidInput("not a KeePass database: choose the .kdbx file itself");
}
// For a file that is recognised as KDBX but breaks its own format. notKdbx() is for files that are
// something else, and a wrong password is reported by neither.
[[noreturn]] void damaged(const std::string& what) {
    throw CoreError::corrupted("the KeePass database is damaged: " + what);
}

// Reads little-endian values front to back. Every read goes through take(), so the bounds check
// there covers them all.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> d) : _d(d) {}
    size_t pos() const { return _pos; }
    size_t left() const { return _d.size() - _pos; }
    // Comparing `n` with what is left, and not adding it to the position, avoids an overflow: with
    // 10 bytes left, a stored length of 4,294,967,295 is simply refused. The span points into the
    // input and is valid only as long as that is.
    std::span<const uint8_t> take(size_t n) {
        if (n > left())
            damaged("it ends too early");
        auto s = _d.subspan(_pos, n);
        _pos += n;
        return s;
    }
    uint8_t u8() { return take(1)[0]; }
    uint16_t u16() {
        auto s = take(2);
        return static_cast<uint16_t>(s[0] | s[1] << 8);
    }
    uint32_t u32() {
        auto s = take(4);
        return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
               static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
    }
    uint64_t u64() {
        // Read in a statement of its own: within one expression the two u32() calls could run in
        // either order and swap the halves.
        const uint64_t lo = u32();
        return lo | static_cast<uint64_t>(u32()) << 32;
    }

private:
    std::span<const uint8_t> _d;
    size_t _pos = 0;
};

// Little-endian number of up to 8 bytes: {0x10, 0x27} gives 0x2710, or 10000. An empty span gives
// 0, and with more than 8 bytes the highest would be shifted out, so callers check the size.
uint64_t le(std::span<const uint8_t> s) {
    uint64_t v = 0;
    for (size_t i = s.size(); i-- > 0;)
        v = v << 8 | s[i];
    return v;
}

// Hashes `a` followed by `b` as one message without joining them in memory; leaving out `b` hashes
// `a` alone.
Bytes sha256(std::span<const uint8_t> a, std::span<const uint8_t> b = {}) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    crypto_hash_sha256_update(&st, a.data(), a.size());
    crypto_hash_sha256_update(&st, b.data(), b.size());
    Bytes out(32);
    crypto_hash_sha256_final(&st, out.data());
    return out;
}

Bytes sha512(std::initializer_list<std::span<const uint8_t>> parts) {
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    for (auto p : parts)
        crypto_hash_sha512_update(&st, p.data(), p.size());
    Bytes out(64);
    crypto_hash_sha512_final(&st, out.data());
    return out;
}

Bytes hmacSha256(std::span<const uint8_t> key,
                 std::initializer_list<std::span<const uint8_t>> parts) {
    crypto_auth_hmacsha256_state st;
    // The streaming calls take a key of any length, which is needed because the keys used here are
    // 64-byte SHA-512 digests.
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    for (auto p : parts)
        crypto_auth_hmacsha256_update(&st, p.data(), p.size());
    Bytes out(32);
    crypto_auth_hmacsha256_final(&st, out.data());
    return out;
}

std::array<uint8_t, 8> le64(uint64_t v) {
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

// Zeroes a key when its scope ends, also when an exception ends it.
struct Wiped {
    Bytes b;
    ~Wiped() { sodium_memzero(b.data(), b.size()); }
};

// ---------------------------------------------------------------- KDFs

void checkArgon2(uint64_t memory, uint64_t iterations, uint64_t lanes) {
    // kdfCost checks before the user is asked, and argon2() checks again before it narrows the
    // numbers to 32 bits. Zero lanes or iterations are refused as well.
    if (memory > kMaxArgonMemory || iterations > kMaxArgonIterations || lanes > kMaxArgonLanes ||
        lanes == 0 || iterations == 0) {
        throw CoreError::invalidInput(
            "the database's Argon2 settings exceed what this import allows");
    }
}

void checkAesRounds(uint64_t rounds) {
    if (rounds > kMaxAesRounds)
        throw CoreError::invalidInput(
            "the database's AES-KDF rounds exceed what this import allows");
}

// Encrypts the 32-byte composite key in place `rounds` times with the seed as AES key, then hashes
// the result. ECB treats the input as two separate 16-byte blocks. The composite must be 32 bytes,
// because each round reads that many.
Bytes aesKdf(std::span<const uint8_t> composite, std::span<const uint8_t> seed, uint64_t rounds) {
    if (seed.size() != 32)
        damaged("the AES-KDF seed is not 32 bytes");
    checkAesRounds(rounds);
    Bytes block(composite.begin(), composite.end());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, seed.data(), nullptr);
    // Without padding every update puts out exactly the 32 bytes it took in, so the buffer can
    // serve as input and output.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    // One context serves all rounds, so the key schedule is computed only once.
    for (uint64_t i = 0; i < rounds; ++i)
        EVP_EncryptUpdate(ctx, block.data(), &n, block.data(), 32);
    EVP_CIPHER_CTX_free(ctx);
    Bytes out = sha256(block);
    sodium_memzero(block.data(), block.size());
    return out;
}

// KDBX 4's VariantDictionary: typed values by name.
struct Variant {
    uint8_t type = 0;
    Bytes value;
};
// Each item is a type byte, the key's length, the key, the value's length and the value; a type of
// 0 ends the list. When a key appears twice, the later value replaces the earlier.
std::map<std::string, Variant> variantDictionary(std::span<const uint8_t> d) {
    Cursor c(d);
    const uint16_t version = c.u16();
    // Only the major part has to match: 0x0100 and 0x0105 are accepted, 0x0200 is refused.
    if ((version & 0xFF00) != 0x0100)
        damaged("the key derivation settings have an unknown version");
    std::map<std::string, Variant> out;
    for (;;) {
        const uint8_t type = c.u8();
        if (type == 0)
            break;
        const uint32_t keyLen = c.u32();
        auto key = c.take(keyLen);
        const uint32_t valueLen = c.u32();
        auto value = c.take(valueLen);
        out[std::string(key.begin(), key.end())] = Variant{type, Bytes(value.begin(), value.end())};
    }
    return out;
}

// Takes any width from 1 to 8 bytes, so a 4-byte and an 8-byte field are read alike. An empty or
// longer value is reported like a missing one.
uint64_t variantNumber(const std::map<std::string, Variant>& d, const std::string& key) {
    const auto it = d.find(key);
    if (it == d.end() || it->second.value.size() > 8 || it->second.value.empty())
        damaged("the key derivation setting " + key + " is missing");
    return le(it->second.value);
}

// An optional setting that is absent comes back empty, which argon2() passes on as a null pointer.
Bytes variantBytes(const std::map<std::string, Variant>& d, const std::string& key, bool required) {
    const auto it = d.find(key);
    if (it == d.end()) {
        if (required)
            damaged("the key derivation setting " + key + " is missing");
        return {};
    }
    return it->second.value;
}

// The threads Argon2 runs in: one per lane, as many as this machine has cores.
uint64_t threadsFor(uint64_t lanes) {
    // hardware_concurrency() may return 0, and the inner max keeps the upper bound from falling
    // below the lower. 4 lanes on 2 cores give 2 threads, 2 lanes on 8 cores give 2. The thread
    // count changes the speed, not the key; the lane count changes the key.
    return std::clamp<uint64_t>(lanes, 1, std::max(1u, std::thread::hardware_concurrency()));
}

Bytes argon2(std::span<const uint8_t> composite, const std::map<std::string, Variant>& p,
             argon2_type type) {
    const Bytes salt = variantBytes(p, "S", true);
    const uint64_t memory = variantNumber(p, "M");
    const uint64_t iterations = variantNumber(p, "I");
    const uint64_t lanes = variantNumber(p, "P");
    const uint64_t version = variantNumber(p, "V");
    // Has to come before the casts below, which could otherwise cut a large number down to a
    // small, valid-looking one.
    checkArgon2(memory, iterations, lanes);
    Bytes secret = variantBytes(p, "K", false);
    Bytes ad = variantBytes(p, "A", false);
    Bytes out(32);
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = 32;
    // The C interface takes non-const pointers; with the default flags set below, libargon2 does
    // not clear the password or the secret.
    ctx.pwd = const_cast<uint8_t*>(composite.data());
    ctx.pwdlen = static_cast<uint32_t>(composite.size());
    ctx.salt = const_cast<uint8_t*>(salt.data());
    ctx.saltlen = static_cast<uint32_t>(salt.size());
    ctx.secret = secret.empty() ? nullptr : secret.data();
    ctx.secretlen = static_cast<uint32_t>(secret.size());
    ctx.ad = ad.empty() ? nullptr : ad.data();
    ctx.adlen = static_cast<uint32_t>(ad.size());
    ctx.t_cost = static_cast<uint32_t>(iterations);
    // From bytes to KiB: 67,108,864 becomes 65,536.
    ctx.m_cost = static_cast<uint32_t>(memory / 1024);
    ctx.lanes = static_cast<uint32_t>(lanes);
    ctx.threads = static_cast<uint32_t>(threadsFor(lanes));
    ctx.version = static_cast<uint32_t>(version);
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    // The context call is used because libargon2's simpler hash functions have no place for the
    // secret and the associated data.
    const int rc = argon2_ctx(&ctx, type);
    if (rc != ARGON2_OK)
        damaged(std::string("Argon2 refused its settings: ") + argon2_error_message(rc));
    return out;
}

// ------------------------------------------------------------- ciphers

Bytes decryptCbc(const EVP_CIPHER* cipher, std::span<const uint8_t> key,
                 std::span<const uint8_t> iv, std::span<const uint8_t> data, bool& padOk) {
    // Leaves room for the extra block that OpenSSL may need while decrypting.
    Bytes out(data.size() + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data());
    int n = 0, tail = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
    // The final step checks the padding and fails for input that is not whole blocks. When it
    // fails, the output is not meaningful and decrypt() discards it.
    padOk = EVP_DecryptFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n) + static_cast<size_t>(padOk ? tail : 0));
    return out;
}

Bytes decryptTwofishCbc(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                        std::span<const uint8_t> data, bool& padOk) {
    // CBC needs whole blocks, and out.back() below needs at least one byte.
    if (data.size() % TWOFISH_BLOCK_SIZE != 0 || data.empty()) {
        padOk = false;
        return {};
    }
    twofish_ctx ctx;
    twofish256_set_key(&ctx, key.data());
    Bytes out(data.size());
    uint8_t ivCopy[TWOFISH_BLOCK_SIZE];
    // cbc_decrypt overwrites the IV it is given, so it works on a copy.
    std::memcpy(ivCopy, iv.data(), TWOFISH_BLOCK_SIZE);
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), TWOFISH_BLOCK_SIZE,
                ivCopy, out.size(), out.data(), data.data());
    sodium_memzero(&ctx, sizeof ctx);
    const uint8_t pad = out.back();
    // The last byte says how many bytes of padding there are, and each of them must hold that
    // number: 48 bytes ending in 03 03 03 shrink to 45. An ending of 00, or of 03 02 03, is
    // refused.
    padOk = pad >= 1 && pad <= TWOFISH_BLOCK_SIZE;
    for (size_t i = 0; padOk && i < pad; ++i)
        padOk = out[out.size() - 1 - i] == pad;
    if (padOk)
        out.resize(out.size() - pad);
    return out;
}

// The payload in the clear, or none when the key is wrong (bad padding).
std::optional<Bytes> decrypt(const Uuid& cipher, std::span<const uint8_t> key,
                             std::span<const uint8_t> iv, std::span<const uint8_t> data) {
    // Stays true for ChaCha20, which has no padding. A wrong key cannot be noticed here in that
    // case, so openWith() needs its own checks around this call.
    bool padOk = true;
    Bytes out;
    if (cipher == kCipherAes) {
        // The ciphers read a fixed number of IV bytes whatever the span holds, so the length is
        // checked before each of them.
        if (iv.size() != 16)
            damaged("the AES IV is not 16 bytes");
        out = decryptCbc(EVP_aes_256_cbc(), key, iv, data, padOk);
    } else if (cipher == kCipherTwofish) {
        if (iv.size() != 16)
            damaged("the Twofish IV is not 16 bytes");
        out = decryptTwofishCbc(key, iv, data, padOk);
    } else if (cipher == kCipherChaCha) {
        if (iv.size() != 12)
            damaged("the ChaCha20 nonce is not 12 bytes");
        out.resize(data.size());
        crypto_stream_chacha20_ietf_xor(out.data(), data.data(), data.size(), iv.data(),
                                        key.data());
    } else {
        throw CoreError::invalidInput("the database uses a cipher this import does not know");
    }
    if (!padOk)
        return std::nullopt;
    return out;
}

class Salsa20Stream : public InnerStream {
public:
    // The stream key from the header is not used directly; its SHA-256 gives the 32 bytes Salsa20
    // needs.
    explicit Salsa20Stream(std::span<const uint8_t> key) : _key(sha256(key)) {}
    ~Salsa20Stream() override { sodium_memzero(_key.data(), _key.size()); }
    void apply(std::span<uint8_t> data) override { xorWith(data); }

private:
    void xorWith(std::span<uint8_t> data) {
        static constexpr uint8_t kNonce[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
        for (uint8_t& b : data) {
            // 64 means that the block is used up; starting there makes the first byte fetch block
            // 0. Encrypting zeroes yields the bare key stream. The position carries over between
            // calls: after a 5-byte value the next one starts at byte 5, so values must come in
            // document order and none may be left out.
            if (_used == 64) {
                std::memset(_block, 0, 64);
                crypto_stream_salsa20_xor_ic(_block, _block, 64, kNonce, _counter++, _key.data());
                _used = 0;
            }
            b ^= _block[_used++];
        }
    }
    Bytes _key;
    uint8_t _block[64] = {};
    size_t _used = 64;
    uint64_t _counter = 0;
};

class ChaCha20Stream : public InnerStream {
public:
    explicit ChaCha20Stream(std::span<const uint8_t> key) {
        // One 64-byte digest supplies both parts: bytes 0 to 31 are the key, bytes 32 to 43 the
        // nonce.
        const Bytes h = sha512({key});
        std::memcpy(_key, h.data(), 32);
        std::memcpy(_nonce, h.data() + 32, 12);
    }
    ~ChaCha20Stream() override { sodium_memzero(_key, sizeof _key); }
    void apply(std::span<uint8_t> data) override {
        // As in Salsa20Stream, the unused rest of a block is kept for the next value, so the
        // result depends on everything applied before.
        for (uint8_t& b : data) {
            if (_used == 64) {
                std::memset(_block, 0, 64);
                crypto_stream_chacha20_ietf_xor_ic(_block, _block, 64, _nonce, _counter++, _key);
                _used = 0;
            }
            b ^= _block[_used++];
        }
    }

private:
    uint8_t _key[32];
    uint8_t _nonce[12];
    uint8_t _block[64] = {};
    size_t _used = 64;
    uint32_t _counter = 0;
};

std::unique_ptr<InnerStream> innerStream(uint32_t id, std::span<const uint8_t> key) {
    if (id == 2)
        return std::make_unique<Salsa20Stream>(key);
    if (id == 3)
        return std::make_unique<ChaCha20Stream>(key);
    // No stream: the values stand in the XML as they are, and the reader leaves their text alone.
    // An unknown id is refused, since the values could not be revealed.
    if (id == 0)
        return nullptr;
    throw CoreError::invalidInput(
        "the database protects its values with a stream this import does not know");
}

// --------------------------------------------------------------- header

struct Header {
    int major = 0;
    Uuid cipher{};
    bool compressed = false;
    Bytes masterSeed, iv;
    // KDBX 3.1
    Bytes transformSeed, protectedStreamKey, streamStartBytes;
    uint64_t transformRounds = 0;
    uint32_t innerStreamId = 0;
    // KDBX 4
    std::map<std::string, Variant> kdf;
    // KDBX 4 hashes and authenticates exactly the bytes before this offset, and the payload or its
    // checks start at it.
    size_t end = 0;  // offset of the first byte after the header
};

Header readHeader(std::span<const uint8_t> file) {
    // Two signatures and the version, 4 bytes each.
    if (file.size() < 12)
        notKdbx();
    Cursor c(file);
    if (c.u32() != kSignature1 || c.u32() != kSignature2)
        notKdbx();
    const uint32_t version = c.u32();
    Header h;
    // The upper 16 bits are the major version: 0x00040001 gives 4. The minor part is ignored.
    h.major = static_cast<int>(version >> 16);
    if (h.major != 3 && h.major != 4) {
        throw CoreError::invalidInput(
            "KeePass database format " + std::to_string(h.major) +
            " is not supported; save it as KDBX 4 in KeePass or KeePassXC");
    }
    bool cipherSeen = false;
    for (;;) {
        const uint8_t id = c.u8();
        // The length field has 2 bytes in KDBX 3.1 and 4 in KDBX 4; reading the wrong width would
        // throw every later field out of step.
        const uint32_t size = h.major == 3 ? c.u16() : c.u32();
        auto data = c.take(size);
        Bytes value(data.begin(), data.end());
        switch (id) {
            case 0:
                // Taken after the closing field's own data was read, so that data belongs to the
                // header too. The checks wait until here because the fields may come in any order.
                h.end = c.pos();
                if (!cipherSeen || h.masterSeed.size() != 32 || h.iv.empty())
                    damaged("its header lacks the cipher, seed or IV");
                return h;
            case 2:
                if (size != 16)
                    damaged("the cipher id is not 16 bytes");
                std::copy(data.begin(), data.end(), h.cipher.begin());
                cipherSeen = true;
                break;
            case 3:
                if (size != 4)
                    damaged("the compression flags are not 4 bytes");
                // Any flag value other than 1 is read as uncompressed.
                h.compressed = le(data) == 1;
                break;
            case 4:
                h.masterSeed = value;
                break;
            case 5:
                h.transformSeed = value;
                break;
            case 6:
                if (size != 8)
                    damaged("the transform rounds are not 8 bytes");
                h.transformRounds = le(data);
                break;
            case 7:
                h.iv = value;
                break;
            case 8:
                h.protectedStreamKey = value;
                break;
            case 9:
                h.streamStartBytes = value;
                break;
            case 10:
                if (size != 4)
                    damaged("the inner stream id is not 4 bytes");
                h.innerStreamId = static_cast<uint32_t>(le(data));
                break;
            case 11:
                h.kdf = variantDictionary(data);
                break;
            default:
                break;  // comments and public custom data
        }
    }
}

// Seconds one AES-KDF round takes here (a short run, measured once).
double secondsPerAesRound() {
    // A static local runs its initialiser once, even with several threads. If 100,000 rounds take
    // 0.02 s, one takes 0.0000002 s, and a header asking for 6,000,000 is estimated at 1.2 s.
    static const double measured = [] {
        constexpr uint64_t kRounds = 100'000;
        const Bytes composite(32, 0x5a);
        const Bytes seed(32, 0xa5);
        const auto start = std::chrono::steady_clock::now();
        Wiped out{aesKdf(composite, seed, kRounds)};
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The lower bound keeps the result above zero if the clock shows no time passing.
        return std::max(t, 1e-9) / static_cast<double>(kRounds);
    }();
    return measured;
}

// What the header's key derivation costs, and the settings that name it.
struct KdfCost {
    derivation::Cost cost;
    Bytes settings;
};

// Writes the name, the value's length in 8 bytes and the value, so the length marks where a value
// ends: a 32-byte "seed" adds 4 + 8 + 32 = 44 bytes.
void appendSetting(Bytes& to, std::string_view name, std::span<const uint8_t> value) {
    to.insert(to.end(), name.begin(), name.end());
    const auto size = le64(value.size());
    to.insert(to.end(), size.begin(), size.end());
    to.insert(to.end(), value.begin(), value.end());
}

// Estimates the work from the header alone, without the password, and refuses excessive settings
// before anything is derived. The major version goes into the settings first, so the two formats'
// settings start differently.
KdfCost kdfCost(const Header& h) {
    KdfCost out;
    appendSetting(out.settings, "kdbx", le64(static_cast<uint64_t>(h.major)));
    if (h.major == 3) {
        appendSetting(out.settings, "seed", h.transformSeed);
        appendSetting(out.settings, "rounds", le64(h.transformRounds));
        checkAesRounds(h.transformRounds);
        out.cost = {0, static_cast<double>(h.transformRounds) * secondsPerAesRound()};
        return out;
    }
    // The map iterates by key, so the same settings give the same bytes whatever order the file
    // lists them in.
    for (const auto& [key, value] : h.kdf)
        appendSetting(out.settings, key, value.value);
    const Bytes uuid = variantBytes(h.kdf, "$UUID", true);
    // The size is tested first because std::equal runs over the whole of `uuid` and would read
    // past the 16-byte constant if it were longer.
    if (uuid.size() == 16 && (std::equal(uuid.begin(), uuid.end(), kKdfArgon2d.begin()) ||
                              std::equal(uuid.begin(), uuid.end(), kKdfArgon2id.begin()))) {
        const uint64_t memory = variantNumber(h.kdf, "M");
        const uint64_t iterations = variantNumber(h.kdf, "I");
        const uint64_t lanes = variantNumber(h.kdf, "P");
        checkArgon2(memory, iterations, lanes);
        out.cost = derivation::argon2Cost(memory, iterations, lanes, threadsFor(lanes));
    } else if (h.kdf.contains("R")) {
        // Anything that is not Argon2 but has rounds is priced as AES-KDF. An unknown method
        // without them keeps the default cost and is refused later, in deriveTransformed.
        const uint64_t rounds = variantNumber(h.kdf, "R");
        checkAesRounds(rounds);
        out.cost = {0, static_cast<double>(rounds) * secondsPerAesRound()};
    }
    return out;
}

Bytes deriveTransformed(const Header& h, std::span<const uint8_t> composite);

// The transformed key: at once when the header asks no more than this program would, else
// only with the user's agreement, in a process of its own that can be stopped.
Bytes transformKey(const Header& h, std::span<const uint8_t> composite,
                   derivation::Derivations& derivations) {
    const KdfCost c = kdfCost(h);
    return derivations.run(c.settings, c.cost, [&] { return deriveTransformed(h, composite); });
}

// Picks the derivation the header names. Each one yields 32 bytes and checks its own limits again,
// so it does not depend on kdfCost having run. KDBX 3.1 names no method and always uses AES-KDF.
Bytes deriveTransformed(const Header& h, std::span<const uint8_t> composite) {
    if (h.major == 3)
        return aesKdf(composite, h.transformSeed, h.transformRounds);
    const Bytes uuidBytes = variantBytes(h.kdf, "$UUID", true);
    if (uuidBytes.size() != 16)
        damaged("the key derivation id is not 16 bytes");
    Uuid uuid{};
    std::copy(uuidBytes.begin(), uuidBytes.end(), uuid.begin());
    if (uuid == kKdfAes3 || uuid == kKdfAes4)
        return aesKdf(composite, variantBytes(h.kdf, "S", true), variantNumber(h.kdf, "R"));
    if (uuid == kKdfArgon2d)
        return argon2(composite, h.kdf, Argon2_d);
    if (uuid == kKdfArgon2id)
        return argon2(composite, h.kdf, Argon2_id);
    throw CoreError::invalidInput("the database uses a key derivation this import does not know");
}

// SHA-256 over the password's own SHA-256 followed by the key file's key. An empty password still
// adds the 32-byte hash of nothing, which gives a different key than leaving the password out;
// `withPassword` makes that choice.
Bytes compositeKey(const std::string& password, bool withPassword,
                   const std::optional<Bytes>& keyFile) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    if (withPassword) {
        uint8_t pw[32];
        crypto_hash_sha256(pw, reinterpret_cast<const uint8_t*>(password.data()), password.size());
        crypto_hash_sha256_update(&st, pw, 32);
        sodium_memzero(pw, 32);
    }
    if (keyFile) {
        const Bytes k = keyFileKey(*keyFile);
        crypto_hash_sha256_update(&st, k.data(), k.size());
    }
    Bytes out(32);
    crypto_hash_sha256_final(&st, out.data());
    return out;
}

// KDBX 3.1: hashed blocks (index, SHA-256, size, data), ending with an empty one.
Bytes unhashBlocks(std::span<const uint8_t> d) {
    Cursor c(d);
    Bytes out;
    for (uint32_t expected = 0;; ++expected) {
        // Blocks count up from 0, so one that is missing, repeated or swapped is noticed.
        if (c.u32() != expected)
            damaged("its blocks are out of order");
        auto hash = c.take(32);
        const uint32_t size = c.u32();
        auto data = c.take(size);
        // The closing block has no data to compare a hash with, so the loop ends before the
        // comparison.
        if (size == 0)
            return out;
        if (sha256(data) != Bytes(hash.begin(), hash.end()))
            damaged("a block fails its hash");
        out.insert(out.end(), data.begin(), data.end());
        if (out.size() > kMaxPayloadBytes)
            damaged("the payload is larger than 512 MiB");
    }
}

// KDBX 4: HMAC blocks (HMAC, size, data), ending with an empty one.
Bytes unhmacBlocks(std::span<const uint8_t> d, std::span<const uint8_t> hmacBase) {
    Cursor c(d);
    Bytes out;
    for (uint64_t index = 0;; ++index) {
        auto mac = c.take(32);
        const auto sizeBytes = c.take(4);
        const uint32_t size = static_cast<uint32_t>(le(sizeBytes));
        auto data = c.take(size);
        const auto idx = le64(index);
        // Every block has its own key, made from its index and the common base. The HMAC also
        // covers the index and the size, so a block that was moved or changed in length fails, not
        // only one with altered data.
        Wiped key{sha512({idx, hmacBase})};
        if (hmacSha256(key.b, {idx, sizeBytes, data}) != Bytes(mac.begin(), mac.end()))
            damaged("a block fails its HMAC");
        // Comes after the HMAC check, so the closing block is verified too and a file cut off
        // between blocks is not taken as complete.
        if (size == 0)
            return out;
        out.insert(out.end(), data.begin(), data.end());
        if (out.size() > kMaxPayloadBytes)
            damaged("the payload is larger than 512 MiB");
    }
}

// One attempt with one composite key; none when the key does not open it.
std::optional<Opened> openWith(std::span<const uint8_t> file, const Header& h,
                               const Bytes& composite, derivation::Derivations& derivations) {
    Wiped transformed{transformKey(h, composite, derivations)};
    // The transformed key alone does not decrypt anything: the payload key is SHA-256 of the
    // master seed followed by it.
    Wiped master{sha256(h.masterSeed, transformed.b)};
    Opened out;
    out.majorVersion = h.major;
    Bytes payload;
    if (h.major == 3) {
        auto plain = decrypt(h.cipher, master.b, h.iv, file.subspan(h.end));
        if (!plain || plain->size() < 32 ||
            !std::equal(h.streamStartBytes.begin(), h.streamStartBytes.end(), plain->begin()) ||
            h.streamStartBytes.size() != 32) {
            return std::nullopt;
        }
        // The first 32 bytes only served to prove the key; the hashed blocks follow them.
        payload = unhashBlocks(std::span(*plain).subspan(32));
        sodium_memzero(plain->data(), plain->size());
    } else {
        Cursor c(file.subspan(h.end));
        auto headerHash = c.take(32);
        // This hash needs no key, so a damaged header is reported as damage and not as a wrong
        // password.
        if (sha256(file.subspan(0, h.end)) != Bytes(headerHash.begin(), headerHash.end()))
            damaged("its header fails its hash");
        auto headerMac = c.take(32);
        const uint8_t one = 1;
        Wiped hmacBase{sha512({h.masterSeed, transformed.b, std::span(&one, 1)})};
        // The header uses the highest 64-bit number as its index, while blocks count from 0, so
        // its HMAC key differs from theirs.
        const auto all = le64(~uint64_t{0});
        Wiped headerKey{sha512({all, hmacBase.b})};
        if (hmacSha256(headerKey.b, {file.subspan(0, h.end)}) !=
            Bytes(headerMac.begin(), headerMac.end()))
            return std::nullopt;  // the key is wrong
        // Skips the 32-byte hash and the 32-byte HMAC that follow the header.
        const Bytes blocks = unhmacBlocks(file.subspan(h.end + 64), hmacBase.b);
        auto plain = decrypt(h.cipher, master.b, h.iv, blocks);
        // The HMACs have already shown that the key fits, so a failure here is damage; in KDBX 3.1
        // the same result still means a wrong key.
        if (!plain)
            damaged("its payload does not decrypt");
        payload = std::move(*plain);
    }
    // Has to come before the inner header is read: in KDBX 4 that header lies inside the
    // compressed data.
    if (h.compressed)
        payload = gunzip(payload, kMaxPayloadBytes);
    // Stays 0 for KDBX 3.1, whose payload is XML from the first byte; KDBX 4 puts an inner header
    // in front of it.
    size_t xmlStart = 0;
    if (h.major == 4) {
        Cursor c(payload);
        uint32_t streamId = 0;
        Bytes streamKey;
        for (bool done = false; !done;) {
            const uint8_t id = c.u8();
            const uint32_t size = c.u32();
            auto data = c.take(size);
            switch (id) {
                case 0:
                    done = true;
                    break;
                case 1:
                    streamId = static_cast<uint32_t>(
                        le(data.subspan(0, std::min<size_t>(4, data.size()))));
                    break;
                case 2:
                    streamKey.assign(data.begin(), data.end());
                    break;
                case 3:
                    if (data.empty())
                        damaged("an attachment has no flags");
                    // The first byte holds flags and is dropped. Even an attachment without
                    // content is added, since its position in this list is the number entries
                    // refer to.
                    out.binaries.emplace_back(data.begin() + 1, data.end());
                    break;
                default:
                    break;
            }
        }
        out.stream = innerStream(streamId, streamKey);
        sodium_memzero(streamKey.data(), streamKey.size());
        xmlStart = c.pos();
    } else {
        // KDBX 3.1 names the stream and its key in the outer header.
        out.stream = innerStream(h.innerStreamId, h.protectedStreamKey);
    }
    out.xml.assign(reinterpret_cast<const char*>(payload.data()) + xmlStart,
                   payload.size() - xmlStart);
    sodium_memzero(payload.data(), payload.size());
    return out;
}

}  // namespace

std::vector<uint8_t> base64Decode(std::string_view text) {
    // Enough for any input, with some to spare: 8 characters hold at most 6 bytes and get 9, and 5
    // characters get 6.
    Bytes out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    // Spaces and line breaks are skipped. With no end pointer passed, libsodium reports an error
    // unless it could consume the whole text, so trailing rubbish is refused.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        damaged("a value is not valid base64");
    }
    out.resize(len);
    return out;
}

// Tries the forms in turn: an XML key file, 32 raw bytes, 64 hex digits, and otherwise the SHA-256
// of the whole file, so any file can serve as a key. The order matters, since the last form
// accepts everything.
std::vector<uint8_t> keyFileKey(std::span<const uint8_t> keyFile) {
    const std::string_view text(reinterpret_cast<const char*>(keyFile.data()), keyFile.size());
    // Searched without the closing bracket, because the tag may carry a Hash attribute.
    const size_t dataStart = text.find("<Data");
    if (text.find("<KeyFile>") != std::string_view::npos && dataStart != std::string_view::npos) {
        const size_t open = text.find('>', dataStart);
        const size_t close = text.find("</Data>", dataStart);
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            throw CoreError::invalidInput("the key file is not a KeePass key file it can read");
        const std::string_view inner = text.substr(open + 1, close - open - 1);
        if (text.find("<Version>2.0</Version>") != std::string_view::npos) {
            std::string hex;
            // Keeps only the hex digits, which drops the spaces and line breaks that group them.
            // An odd number of digits is then refused by the decoder.
            for (const char ch : inner) {
                if (std::isxdigit(static_cast<unsigned char>(ch)))
                    hex += ch;
            }
            Bytes key(hex.size() / 2);
            size_t len = 0;
            if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len,
                               nullptr) != 0)
                throw CoreError::invalidInput("the key file's key is not hexadecimal");
            key.resize(len);
            // <Data Hash="1A2B3C4D">: the first 4 bytes of the key's SHA-256.
            const size_t hashAt = text.substr(dataStart, open - dataStart).find("Hash=\"");
            if (hashAt != std::string_view::npos) {
                // 6 skips the characters of Hash=" and 8 hex digits stand for 4 bytes. The
                // comparison below ignores case, and a value cut short by the end of the file does
                // not match.
                const std::string_view hash = text.substr(dataStart + hashAt + 6, 8);
                const Bytes digest = sha256(key);
                char expected[9];
                sodium_bin2hex(expected, sizeof expected, digest.data(), 4);
                if (!std::equal(hash.begin(), hash.end(), expected, expected + 8,
                                [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                    throw CoreError::corrupted(
                        "the key file fails its own checksum; it was altered");
            }
            return key;
        }
        // XML key files not marked as version 2.0 hold the key in base64.
        return base64Decode(inner);
    }
    if (keyFile.size() == 32)
        return Bytes(keyFile.begin(), keyFile.end());
    if (keyFile.size() == 64 && std::all_of(text.begin(), text.end(), [](char ch) {
            return std::isxdigit(static_cast<unsigned char>(ch));
        })) {
        Bytes key(32);
        sodium_hex2bin(key.data(), 32, text.data(), 64, nullptr, nullptr, nullptr);
        return key;
    }
    return sha256(keyFile);
}

std::vector<uint8_t> gunzip(std::span<const uint8_t> data, size_t maxBytes) {
    z_stream z{};
    // Adding 16 makes zlib expect a gzip header and trailer, so their checksum is verified as
    // well.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        throw CoreError::internal("zlib could not start");
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    Bytes out;
    uint8_t buffer[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            damaged("its compressed payload does not inflate");
        }
        // What inflate left free in the buffer tells how much it wrote. The limit is checked after
        // every piece, so the output exceeds it by at most 64 KiB before this stops.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (out.size() > maxBytes) {
            inflateEnd(&z);
            damaged("its payload inflates to more than 512 MiB");
        }
        // All input is used, the buffer still had room and the end was not reached: nothing more
        // can come. With a full buffer there may be output waiting, so the loop goes on.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            damaged("its compressed payload ends too early");
        }
    }
    inflateEnd(&z);
    return out;
}

Opened open(std::span<const uint8_t> file, const std::string& password,
            const std::optional<std::vector<uint8_t>>& keyFile,
            derivation::Derivations& derivations) {
    const Header h = readHeader(file);
    {
        // Each attempt has its own composite key and runs the key derivation anew. Only a key that
        // does not fit leads on to the next step; damage or an unsupported setting throws out of
        // here at once.
        Wiped composite{compositeKey(password, true, keyFile)};
        if (auto opened = openWith(file, h, composite.b, derivations))
            return std::move(*opened);
    }
    // A database protected by a key file alone has no password part at all.
    if (password.empty() && keyFile) {
        Wiped composite{compositeKey(password, false, keyFile)};
        if (auto opened = openWith(file, h, composite.b, derivations))
            return std::move(*opened);
    }
    // Reached only when every attempt found that its key does not fit.
    throw CoreError::invalidCredentials();
}

}  // namespace core::importers::kdbx
