#pragma once

// The account and its vaults: the vaults of the account, deleted vaults, the
// facts of the open vault, and the answers of account creation and re-keying.

#include "wire_codec/schema/side.h"

namespace wire::schema {

// One vault of the account.
template <class S>
struct VaultRef {
    Text<S> id;
    Text<S> name;
    int64_t createdAt = 0;  // ms
    bool active = false;
    WIRE_RECORD(VaultRef, id, name, createdAt, active)
};

// A deleted vault that can still be restored.
template <class S>
struct DeletedVault {
    Text<S> id;
    Text<S> name;
    int64_t deletedAt = 0;  // ms
    uint32_t itemCount = 0;
    WIRE_RECORD(DeletedVault, id, name, deletedAt, itemCount)
};

// Facts of the open vault.
template <class S>
struct VaultInfoDto {
    Text<S> vaultId;
    uint16_t schemaVersion = 0;
    int64_t createdAt = 0;  // ms
    int64_t updatedAt = 0;  // ms
    std::optional<Text<S>> name;
    uint32_t itemCount = 0;   // live items
    uint32_t trashCount = 0;  // items in the trash
    uint32_t attachmentCount = 0;
    WIRE_RECORD(VaultInfoDto, vaultId, schemaVersion, createdAt, updatedAt, name, itemCount,
                trashCount, attachmentCount)
};

template <class S>
struct CreateVaultOutput {
    Text<S> vaultId;
    Text<S> accountId;
    WIRE_RECORD(CreateVaultOutput, vaultId, accountId)
};

template <class S>
struct RotateKeysResult {
    uint32_t rotatedItems = 0;
    uint32_t rotatedAttachments = 0;
    // The recovery key no longer works and must be made again.
    bool recoveryKeyCleared = false;
    List<S, Text<S>> syncWarnings;
    WIRE_RECORD(RotateKeysResult, rotatedItems, rotatedAttachments, recoveryKeyCleared,
                syncWarnings)
};

template <class S>
struct RejoinResult {
    uint32_t mergedItems = 0;
    Text<S> vaultId;
    WIRE_RECORD(RejoinResult, mergedItems, vaultId)
};

}  // namespace wire::schema

#define WIRE_ACCOUNT_TEMPLATES(X) \
    X(VaultRef)                   \
    X(DeletedVault)               \
    X(VaultInfoDto)               \
    X(CreateVaultOutput)          \
    X(RotateKeysResult)           \
    X(RejoinResult)
