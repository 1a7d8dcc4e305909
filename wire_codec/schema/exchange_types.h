#pragma once

// Imports, the share envelope and shared vaults: the answers of the import
// calls, of sealing an item, and the shared vault module's records.

#include "wire_codec/schema/side.h"

namespace wire::schema {

// The answer of every import of another manager's file.
template <class S>
struct ImportResultDto {
    uint32_t imported = 0;
    uint32_t skipped = 0;
    // One line per skipped or partly imported entry.
    List<S, Text<S>> warnings;
    WIRE_RECORD(ImportResultDto, imported, skipped, warnings)
};

template <class S>
struct ShareEnvelopeDto {
    Text<S> envelope;
    Text<S> key;             // travels through another channel than the envelope
    uint64_t expiresAt = 0;  // ms since the Unix epoch
    WIRE_RECORD(ShareEnvelopeDto, envelope, key, expiresAt)
    static constexpr std::string_view wireSecrets = "key";
};

template <class S>
struct SharedVaultSummary {
    Text<S> id;
    Text<S> name;
    Text<S> role;  // "owner", "admin" or "member"
    uint64_t memberCount = 0;
    uint64_t version = 0;
    WIRE_RECORD(SharedVaultSummary, id, name, role, memberCount, version)
};

template <class S>
struct MemberInfo {
    Text<S> accountId;
    Text<S> role;
    Text<S> x25519PublicKey;
    Text<S> ed25519PublicKey;
    Text<S> fingerprint;
    int64_t addedAt = 0;  // ms
    Text<S> status;
    WIRE_RECORD(MemberInfo, accountId, role, x25519PublicKey, ed25519PublicKey, fingerprint,
                addedAt, status)
};

template <class S>
struct IdentityInfo {
    Text<S> accountId;
    Text<S> x25519PublicKey;
    Text<S> ed25519PublicKey;
    Text<S> fingerprint;
    std::optional<Text<S>> displayName;
    std::optional<Text<S>> note;
    // "changed" when the keys differ from the ones pinned on this device.
    std::optional<Text<S>> pinState;
    WIRE_RECORD(IdentityInfo, accountId, x25519PublicKey, ed25519PublicKey, fingerprint,
                displayName, note, pinState)
};

}  // namespace wire::schema

#define WIRE_EXCHANGE_TEMPLATES(X) \
    X(ImportResultDto)             \
    X(ShareEnvelopeDto)            \
    X(SharedVaultSummary)          \
    X(MemberInfo)                  \
    X(IdentityInfo)
