#include "vault_core/native/ssh_keys.h"

#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/crypto/random.h"

namespace core::native {
namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};

using Bytes = std::vector<uint8_t>;

void putU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}
void putString(Bytes& out, const void* data, size_t size) {
    putU32(out, static_cast<uint32_t>(size));
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
void putString(Bytes& out, std::string_view s) {
    putString(out, s.data(), s.size());
}

std::string base64(const uint8_t* data, size_t size, int variant) {
    std::string out(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string publicLine(const Bytes& blob, std::string_view type) {
    return std::string(type) + " " +
           base64(blob.data(), blob.size(), sodium_base64_VARIANT_ORIGINAL);
}

std::string fingerprint(const Bytes& blob) {
    uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, blob.data(), blob.size());
    return "SHA256:" + base64(digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

std::string keyTypeOf(std::string_view wireType) {
    if (wireType == "ssh-ed25519")
        return "ed25519";
    if (wireType == "ssh-rsa")
        return "rsa";
    if (wireType.starts_with("ecdsa-"))
        return "ecdsa";
    if (wireType == "ssh-dss")
        return "dsa";
    return std::string(wireType);
}

struct Cursor {
    const Bytes& data;
    size_t at = 0;
    std::optional<uint32_t> u32() {
        if (data.size() - at < 4)
            return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | data[at++];
        return v;
    }
    std::optional<Bytes> string() {
        const auto size = u32();
        if (!size || data.size() - at < *size)
            return std::nullopt;
        Bytes out(data.begin() + static_cast<long>(at),
                  data.begin() + static_cast<long>(at + *size));
        at += *size;
        return out;
    }
};

// The public key blob of an OpenSSH private key text.
std::optional<Bytes> publicBlob(const std::string& pem) {
    const size_t begin = pem.find(kBegin);
    const size_t end = pem.find(kEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return std::nullopt;
    const std::string body = pem.substr(begin + kBegin.size(), end - begin - kBegin.size());
    Bytes raw(body.size());
    size_t length = 0;
    if (sodium_base642bin(raw.data(), raw.size(), body.data(), body.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    raw.resize(length);
    if (raw.size() < kMagic.size() ||
        std::string_view(reinterpret_cast<const char*>(raw.data()), kMagic.size()) != kMagic) {
        sodium_memzero(raw.data(), raw.size());
        return std::nullopt;
    }
    Cursor c{raw, kMagic.size()};
    std::optional<Bytes> blob;
    if (c.string() && c.string() && c.string()) {
        if (const auto n = c.u32(); n && *n >= 1)
            blob = c.string();
    }
    sodium_memzero(raw.data(), raw.size());
    return blob;
}

void generateEd25519(items::ItemBodyDto_SshKey& key) {
    uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    uint8_t sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    Bytes blob;
    putString(blob, "ssh-ed25519");
    putString(blob, pk, sizeof pk);

    Bytes priv;
    const auto check = crypto::randomBytes(4);
    priv.insert(priv.end(), check.begin(), check.end());
    priv.insert(priv.end(), check.begin(), check.end());
    putString(priv, "ssh-ed25519");
    putString(priv, pk, sizeof pk);
    putString(priv, sk, sizeof sk);
    putString(priv, "tessaro");
    for (uint8_t pad = 1; priv.size() % 8 != 0; ++pad)
        priv.push_back(pad);

    Bytes file(kMagic.begin(), kMagic.end());
    putString(file, "none");
    putString(file, "none");
    putString(file, "");
    putU32(file, 1);
    putString(file, blob.data(), blob.size());
    putString(file, priv.data(), priv.size());

    std::string encoded = base64(file.data(), file.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string pem = std::string(kBegin) + "\n";
    for (size_t i = 0; i < encoded.size(); i += 70)
        pem += encoded.substr(i, 70) + "\n";
    pem += std::string(kEnd) + "\n";
    key.privateKey = std::move(pem);
    key.passphrase.reset();

    sodium_memzero(sk, sizeof sk);
    sodium_memzero(priv.data(), priv.size());
    sodium_memzero(file.data(), file.size());
    sodium_memzero(encoded.data(), encoded.size());
}

}  // namespace

void completeSshKey(items::ItemBodyDto_SshKey& key) {
    if (key.privateKey.find_first_not_of(" \t\r\n") == std::string::npos)
        generateEd25519(key);
    const auto blob = publicBlob(key.privateKey);
    if (!blob)
        return;
    Cursor c{*blob};
    const auto type = c.string();
    if (!type)
        return;
    const std::string wireType(type->begin(), type->end());
    key.publicKey = publicLine(*blob, wireType);
    key.fingerprint = fingerprint(*blob);
    key.keyType = keyTypeOf(wireType);
}

}  // namespace core::native
