/*
 * Turns a recipe into the bytes of one KDBX 4 file. writeKdbx4 hashes the password into a
 * composite key, runs it through the chosen derivation and records that derivation's settings in
 * the outer header. The derived key and a random master seed then give two keys: one encrypts the
 * compressed payload, the other is the base of the HMAC keys for the header and the blocks. The
 * helpers work on byte vectors and share no state. Salt, seed and IV are fresh on each call, so
 * one recipe gives different bytes each time.
 */
#pragma once

// Writes KDBX 4 databases in memory for the tests that craft them: any XML,
// AES-256 with a gzip payload, and AES-KDF or Argon2id with any settings. A
// database whose derivation is too costly to compute here is written with a
// stand-in key: it cannot be opened, but its header asks what it asks.

#include <argon2.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace core::importers::testing {

// What a written KDBX 4 file holds and how its key is derived.
struct KdbxRecipe {
    // Goes into the payload byte for byte; nothing here checks or escapes it, so a test can write
    // malformed XML too.
    std::string xml;
    std::string password = "correct horse";
    bool argon2 = false;
    uint64_t aesRounds = 1000;
    // In bytes, as the header stores it. The Argon2 call takes KiB, so the default of 1048576 is
    // passed on as 1024.
    uint64_t argonMemory = uint64_t{1} << 20;
    uint64_t argonPasses = 2;
    uint32_t argonLanes = 1;
    bool derive = true;  // false: a stand-in key (the file does not open)
};

namespace kdbx_writer {

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the machine's own order: 0x00040000 is appended as 00 00 04 00.
inline void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
inline Bytes sha256(const Bytes& a) {
    Bytes out(32);
    crypto_hash_sha256(out.data(), a.data(), a.size());
    return out;
}
inline Bytes sha512(const Bytes& a) {
    Bytes out(64);
    crypto_hash_sha512(out.data(), a.data(), a.size());
    return out;
}
// Uses the multi-part calls because they accept a key of any length; the keys passed here are
// 64-byte SHA-512 digests.
inline Bytes hmac256(const Bytes& key, const Bytes& data) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    crypto_auth_hmacsha256_update(&st, data.data(), data.size());
    Bytes out(32);
    crypto_auth_hmacsha256_final(&st, out.data());
    return out;
}
inline Bytes random(size_t n) {
    Bytes out(n);
    randombytes_buf(out.data(), n);
    return out;
}
// An outer header field is an id, a 32-bit size and the data. Field 3 holding le32(1) becomes 03,
// 04 00 00 00, 01 00 00 00.
inline void field(Bytes& header, uint8_t id, const Bytes& data) {
    header.push_back(id);
    put32(header, static_cast<uint32_t>(data.size()));
    append(header, data);
}
// A dictionary entry carries two sizes, one before the key and one before the value. The 32-byte
// salt under "S" takes 1 + 4 + 1 + 4 + 32 = 42 bytes.
inline void variant(Bytes& d, uint8_t type, const std::string& key, const Bytes& value) {
    d.push_back(type);
    put32(d, static_cast<uint32_t>(key.size()));
    d.insert(d.end(), key.begin(), key.end());
    put32(d, static_cast<uint32_t>(value.size()));
    append(d, value);
}
inline Bytes le64(uint64_t v) {
    Bytes b;
    put64(b, v);
    return b;
}
inline Bytes le32(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}
inline Bytes gzip(const Bytes& in) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own,
    // which is what compression field 3 of the outer header announces.
    deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that a single deflate call with Z_FINISH can take the whole
    // input.
    Bytes out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
inline Bytes aesCbc(const Bytes& key, const Bytes& iv, const Bytes& plain) {
    // Padding adds 1 to 16 bytes, a full block when the input is already aligned: 32 bytes of
    // input give 48.
    Bytes out(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n) + static_cast<size_t>(tail));
    return out;
}
// Encrypts the 32-byte block in place with the seed as the AES key, then hashes it. Each round
// needs the result of the one before, so the cost grows in step with the rounds; 0 rounds leaves
// just the hash.
inline Bytes aesKdf(Bytes block, const Bytes& seed, uint64_t rounds) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, seed.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    for (uint64_t i = 0; i < rounds; ++i)
        EVP_EncryptUpdate(ctx, block.data(), &n, block.data(), 32);
    EVP_CIPHER_CTX_free(ctx);
    return sha256(block);
}

}  // namespace kdbx_writer

inline std::vector<uint8_t> writeKdbx4(const KdbxRecipe& recipe) {
    using namespace kdbx_writer;
    // The inner hash is of the password, the outer one of all key parts joined; the password is
    // the single part here.
    const Bytes composite = sha256(sha256(Bytes(recipe.password.begin(), recipe.password.end())));
    const Bytes salt = random(32);
    Bytes kdf;
    kdf.push_back(0x00);
    kdf.push_back(0x01);
    Bytes transformed;
    if (recipe.argon2) {
        variant(kdf, 0x42, "$UUID",
                {0x9e, 0x29, 0x8b, 0x19, 0x56, 0xdb, 0x47, 0x73, 0xb2, 0x3d, 0xfc, 0x3e, 0xc6, 0xf0,
                 0xa1, 0xe6});
        variant(kdf, 0x42, "S", salt);
        variant(kdf, 0x04, "P", le32(recipe.argonLanes));
        variant(kdf, 0x05, "M", le64(recipe.argonMemory));
        variant(kdf, 0x05, "I", le64(recipe.argonPasses));
        variant(kdf, 0x04, "V", le32(0x13));
        // Sized first because Argon2 writes into it. Without derive the call below is skipped, so
        // a recipe may ask for any amount of memory and pay nothing for it.
        transformed = Bytes(32);
        if (recipe.derive &&
            argon2id_hash_raw(static_cast<uint32_t>(recipe.argonPasses),
                              static_cast<uint32_t>(recipe.argonMemory / 1024), recipe.argonLanes,
                              composite.data(), composite.size(), salt.data(), salt.size(),
                              transformed.data(), transformed.size()) != ARGON2_OK) {
            throw std::runtime_error("argon2");
        }
    } else {
        variant(kdf, 0x42, "$UUID",
                {0x7c, 0x02, 0xbb, 0x82, 0x79, 0xa7, 0x4a, 0xc0, 0x92, 0x7d, 0x11, 0x4a, 0x00, 0x64,
                 0x82, 0x38});
        variant(kdf, 0x05, "R", le64(recipe.aesRounds));
        variant(kdf, 0x42, "S", salt);
        transformed = recipe.derive ? aesKdf(composite, salt, recipe.aesRounds) : Bytes(32);
    }
    // A zero type byte ends the dictionary; the field that holds it is written from the finished
    // bytes.
    kdf.push_back(0x00);

    const Bytes masterSeed = random(32);
    const Bytes iv = random(16);
    Bytes header;
    put32(header, 0x9AA2D903);
    put32(header, 0xB54BFB67);
    put32(header, 0x00040000);
    field(header, 2,
          {0x31, 0xc1, 0xf2, 0xe6, 0xbf, 0x71, 0x43, 0x50, 0xbe, 0x58, 0x05, 0x21, 0x6a, 0xfc, 0x5a,
           0xff});
    field(header, 3, le32(1));
    field(header, 4, masterSeed);
    field(header, 7, iv);
    field(header, 11, kdf);
    field(header, 0, {'\r', '\n', '\r', '\n'});

    Bytes seedAndKey = masterSeed;
    append(seedAndKey, transformed);
    const Bytes master = sha256(seedAndKey);
    // The HMAC base hashes the same 64 bytes plus a 1, 65 in all. The encryption key has to be
    // taken before this byte is added.
    seedAndKey.push_back(1);
    const Bytes hmacBase = sha512(seedAndKey);
    // The header's HMAC key uses the highest 64-bit index, which keeps it apart from the keys of
    // blocks 0 and 1.
    Bytes headerKeyInput = le64(~uint64_t{0});
    append(headerKeyInput, hmacBase);

    Bytes inner;
    inner.push_back(1);
    put32(inner, 4);
    put32(inner, 3);  // ChaCha20
    inner.push_back(2);
    put32(inner, 64);
    // This key is not handed back, so the caller's XML cannot hold values encrypted with it.
    append(inner, random(64));
    inner.push_back(0);
    put32(inner, 0);
    inner.insert(inner.end(), recipe.xml.begin(), recipe.xml.end());
    const Bytes encrypted = aesCbc(master, iv, gzip(inner));

    Bytes out = header;
    append(out, sha256(header));
    append(out, hmac256(sha512(headerKeyInput), header));
    // Writes a block as HMAC, size and data. The index goes into both the key and the MAC input
    // but not into the file: a reader counts the blocks itself, so moved blocks fail the check.
    const auto block = [&](uint64_t index, const Bytes& data) {
        Bytes keyInput = le64(index);
        append(keyInput, hmacBase);
        Bytes macInput = le64(index);
        put32(macInput, static_cast<uint32_t>(data.size()));
        append(macInput, data);
        append(out, hmac256(sha512(keyInput), macInput));
        put32(out, static_cast<uint32_t>(data.size()));
        append(out, data);
    };
    block(0, encrypted);
    // An empty block marks the end of the stream and is authenticated like any other, under index
    // 1.
    block(1, {});
    return out;
}

// A database's XML with these entries (title, password) in its root group.
inline std::string keepassXml(const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& more = "") {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KeePassFile><Meta><Generator>test"
        "</Generator>" +
        more + "</Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>";
    for (const auto& [title, password] : entries) {
        xml += "<Entry><String><Key>Title</Key><Value>";
        xml += title;
        xml += "</Value></String><String><Key>Password</Key><Value>";
        xml += password;
        xml += "</Value></String></Entry>";
    }
    return xml + "</Group></Root></KeePassFile>";
}

}  // namespace core::importers::testing
