#pragma once

// The records the account, vault and re-key calls answer with. Plain std
// values in the order their wire encoding uses, so the bridge layer encodes
// them field by field.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core {

// vault::createVault
struct CreateVaultOutput {
    std::string vaultId;
    std::string accountId;
    bool operator==(const CreateVaultOutput&) const = default;
};

// One vault of the account (vaults::listVaults, vaults::createNamedVault).
struct VaultRef {
    std::string id;
    std::string name;
    int64_t createdAt = 0;  // ms since the epoch
    bool active = false;
    bool operator==(const VaultRef&) const = default;
};

// A deleted vault that can still be restored (vaults::listDeletedVaults).
struct DeletedVault {
    std::string id;
    std::string name;
    int64_t deletedAt = 0;  // ms since the epoch
    uint32_t itemCount = 0;
    bool operator==(const DeletedVault&) const = default;
};

// Facts of the active vault (vault::getVaultInfo).
struct VaultInfoDto {
    std::string vaultId;
    uint16_t schemaVersion = 0;
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
    std::optional<std::string> name;
    uint32_t itemCount = 0;   // not in the trash
    uint32_t trashCount = 0;  // in the trash
    uint32_t attachmentCount = 0;
    bool operator==(const VaultInfoDto&) const = default;
};

// rekey::changeMasterPasswordAndRotateKeys
struct RotateKeysResult {
    uint32_t rotatedItems = 0;
    uint32_t rotatedAttachments = 0;
    bool recoveryKeyCleared = false;
    std::vector<std::string> syncWarnings;
    bool operator==(const RotateKeysResult&) const = default;
};

// rekey::rejoinRekeyedVault
struct RejoinResult {
    uint32_t mergedItems = 0;
    std::string vaultId;
    bool operator==(const RejoinResult&) const = default;
};

}  // namespace core
