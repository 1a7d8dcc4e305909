#pragma once

// The numbering of the core interface: every function by module and name,
// its number (its position, from 1, in the alphabetical order of all function
// names of the interface, whatever the module) and whether it fails with the
// error union (fallible) or only through the bridge itself.
//
// Numbers missing from the list belong to core functions that App never calls.
// Both sides build on this one list: App picks the error decoder of a call
// from it, the core's dispatcher the reply to a failure.
//
// Functions added after the numbering was fixed (TESSARO_CORE_ADDED_FUNCTIONS)
// take the next free numbers above it, in the order they were added, so no
// existing number moves. The interface's content hash is a constant of both
// sides (kContentHash) that does not depend on this list, so it stays the same.
//
//   wire::fn::vault::listItems          the entry of one function
//   wire::FunctionTable::find(84)       look-up by number (nullptr when unknown)

#include <cstdint>
#include <span>
#include <string_view>

namespace wire {

struct FunctionInfo {
    int32_t number;
    std::string_view module;
    std::string_view name;
    std::string_view qualifiedName;  // "vault::listItems"
    bool fallible;
};

// X(module, function, number, fallible), in number order.
//
// Adding a core call:
//   1. its line here, in number order (a function new to the interface: a
//      line in TESSARO_CORE_ADDED_FUNCTIONS with the next free number);
//   2. the core: a handler in vault_core/ffi/calls_<module>.cpp, registered
//      there with `registry.add(fn::<module>::<function>, typed(calls,
//      &Calls::handler))` (a member of the file's calls class, over the
//      parts of its core; see registry.h) (a new module: its
//      calls_<module>.cpp with register<Module>Calls,
//      declared in calls.h and listed once in registerAllCalls, calls.cpp);
//   3. App: one entry in the module's list, apps/tessaro/bridge_generated/
//      api/<module>.h (form in call_list.h), which gives the free function,
//      the VeltoBridgeApi method and its override (a new module: its header
//      and one line in TESSARO_BRIDGE_CALLS, velto_bridge_api.h).
#define TESSARO_CORE_FUNCTIONS(X)                           \
    X(vault, accountExists, 1, false)                       \
    X(vaults, accountFingerprint, 2, false)                 \
    X(vault, addAttachment, 3, true)                        \
    X(shared_vault, addSharedMember, 4, true)               \
    X(sync_adopt, adoptRemoteVaultAndMerge, 6, true)        \
    X(ai_access, aiAccessList, 8, true)                     \
    X(vault, anyVaultExists, 9, false)                      \
    X(vault, backfillItemCreatedAt, 11, true)               \
    X(vault, backfillItemHosts, 12, true)                   \
    X(sync, bootstrapVaultFromSync, 13, true)               \
    X(vault, changeMasterPassword, 14, true)                \
    X(rekey, changeMasterPasswordAndRotateKeys, 15, true)   \
    X(shared_vault, clearIdentityPin, 16, true)             \
    X(sync, closeLanPairing, 17, true)                      \
    X(sync, configureDropbox, 18, true)                     \
    X(sync, configureIcloudSync, 19, true)                  \
    X(sync, configureLanSyncPaired, 21, true)               \
    X(sync, configureLocalSync, 22, true)                   \
    X(sync, configureWebdavSync, 25, true)                  \
    X(vault, createItem, 26, true)                          \
    X(vaults, createNamedVault, 27, true)                   \
    X(vault, createShareEnvelope, 28, true)                 \
    X(shared_vault, createSharedVault, 29, true)            \
    X(vault, createVault, 30, true)                         \
    X(vaults, currentVaultId, 32, true)                     \
    X(vault, deleteItem, 33, true)                          \
    X(vaults, deleteVault, 34, true)                        \
    X(biometric, disableBiometricUnlock, 35, true)          \
    X(sync, disableSync, 36, true)                          \
    X(sync, dropboxOauthCancel, 38, false)                  \
    X(sync, dropboxOauthStart, 39, true)                    \
    X(sync, dropboxOauthSubmitCode, 41, true)               \
    X(sync, dropboxOauthWait, 42, true)                     \
    X(biometric, enableBiometricUnlock, 43, true)           \
    X(shared_vault, enableSharing, 44, true)                \
    X(native, enqueueAutofill, 45, true)                    \
    X(crypto, evaluatePassword, 46, true)                   \
    X(vault, exportEncryptedBundle, 47, true)               \
    X(shared_vault, fetchRemoteIdentity, 48, true)          \
    X(crypto, generatePassphrase, 50, true)                 \
    X(crypto, generatePassword, 51, true)                   \
    X(totp, generateTotp, 52, true)                         \
    X(vault, getItem, 54, true)                             \
    X(vault, getItemHistory, 56, true)                      \
    X(shared_vault, getSelfIdentity, 57, true)              \
    X(sync, getSyncStatus, 58, true)                        \
    X(vault, getVaultInfo, 59, true)                        \
    X(vault, import1PifText, 61, true)                      \
    X(vault, import1PuxBundle, 62, true)                    \
    X(vault, importBitwardenJson, 63, true)                 \
    X(vault, importCredentialExchangeJson, 64, true)        \
    X(vault, importEncryptedBundle, 65, true)               \
    X(vault, importKdbxDatabase, 66, true)                  \
    X(vault, importLastpassCsv, 67, true)                   \
    X(vault, importShareEnvelopeToVault, 68, true)          \
    X(biometric, isBiometricEnabled, 69, true)              \
    X(vault, isUnlocked, 71, false)                         \
    X(sync, lanDiscover, 73, true)                          \
    X(sync, lanPair, 74, true)                              \
    X(sync, lanPairByCode, 75, true)                        \
    X(sync, lanPairedDevices, 76, true)                     \
    X(sync, lanPairingOpen, 77, true)                       \
    X(sync, lanRevokeDevice, 78, true)                      \
    X(sync, lanSyncServerStatus, 79, true)                  \
    X(vaults, listDeletedVaults, 81, true)                  \
    X(vault, listItemHistory, 83, true)                     \
    X(vault, listItems, 84, true)                           \
    X(vault, listItemsAll, 85, true)                        \
    X(shared_vault, listMySharedVaults, 87, true)           \
    X(shared_vault, listSharedMembers, 89, true)            \
    X(vaults, listVaults, 90, true)                         \
    X(vault, lockVault, 91, true)                           \
    X(vault, markReminderDone, 92, true)                    \
    X(vault, masterPasswordHint, 93, false)                 \
    X(vault, migrateAiReadableTags, 94, true)               \
    X(vault, moveAllItems, 95, true)                        \
    X(vault, moveItem, 96, true)                            \
    X(vaults, newVaultId, 97, false)                        \
    X(vault, openShareEnvelope, 103, true)                  \
    X(vault, permanentlyDeleteItem, 106, true)              \
    X(app, ping, 107, false)                                \
    X(native, pollPendingCliConfirm, 108, false)            \
    X(shared_vault, publishSelfIdentity, 110, true)         \
    X(vaults, purgeDeletedVault, 111, true)                 \
    X(vault, purgeExpiredTrash, 112, true)                  \
    X(native, pushLockState, 113, false)                    \
    X(vault, readAttachment, 114, true)                     \
    X(vault, recordItemUse, 115, true)                      \
    X(rekey, rejoinRekeyedVault, 117, true)                 \
    X(relay, relayActiveGrant, 118, false)                  \
    X(relay, relayAnswerAllow, 119, true)                   \
    X(relay, relayAnswerDeny, 120, true)                    \
    X(relay, relayAnswerGrant, 121, true)                   \
    X(relay, relayAuthKey, 122, true)                       \
    X(relay, relayDesktopHistory, 124, true)                \
    X(relay, relayDesktopStart, 125, false)                 \
    X(relay, relayDesktopStatus, 126, false)                \
    X(relay, relayDevicePubkey, 127, true)                  \
    X(relay, relayEndGrantHere, 128, false)                 \
    X(relay, relayGenerateDeviceKey, 129, true)             \
    X(relay, relayGroupId, 130, true)                       \
    X(relay, relayPending, 134, false)                      \
    X(relay, relayPreview, 135, true)                       \
    X(relay, relayPutAnswer, 136, false)                    \
    X(vault, removeAttachment, 139, true)                   \
    X(shared_vault, removeSharedMember, 140, true)          \
    X(vaults, renameVault, 141, true)                       \
    X(native, requestActiveTabOrigin, 142, false)           \
    X(vault, resetLocalData, 143, true)                     \
    X(vault, resetMasterPasswordWithRecoveryKey, 144, true) \
    X(sync, resetRemoteIndexAnchor, 145, true)              \
    X(native, resolveCliConfirm, 146, false)                \
    X(vault, resolveProjectStage, 147, true)                \
    X(vaults, restoreDeletedVault, 148, true)               \
    X(vault, restoreItem, 149, true)                        \
    X(vault, restoreItemVersion, 150, true)                 \
    X(shared_vault, rotateSelfIdentity, 152, true)          \
    X(vault, searchItemsDeep, 155, true)                    \
    X(vault, searchItemsDeepAll, 156, true)                 \
    X(vaults, setActiveVault, 158, true)                    \
    X(vault, setAiAccess, 159, true)                        \
    X(vault, setArchived, 161, true)                        \
    X(vault, setFavorite, 162, true)                        \
    X(vault, setMasterPasswordHint, 163, true)              \
    X(vault, setReminder, 164, true)                        \
    X(vault, setWatchtowerIgnored, 166, true)               \
    X(vault, setupRecoveryKey, 167, true)                   \
    X(sync, startLanSyncServer, 168, true)                  \
    X(native, startNativeSocket, 169, true)                 \
    X(sync, stopLanSyncServer, 170, true)                   \
    X(sync, syncNow, 172, true)                             \
    X(sync, syncNowWithDecisions, 173, true)                \
    X(native, takeAiInboxReport, 175, false)                \
    X(native, takeExternalMutation, 176, false)             \
    X(sync, testWebdavConnection, 177, true)                \
    X(vault, unlock, 179, true)                             \
    X(biometric, unlockWithBiometric, 180, true)            \
    X(vault, updateItem, 181, true)                         \
    X(vault, vaultItemCount, 184, true)                     \
    X(vault, verifyMasterPassword, 186, true)               \
    X(app, versionInfo, 187, false)                         \
    X(crypto, warmPasswordScorer, 188, false)               \
    X(watchtower, watchtowerScan, 189, true)

// X(module, function, number, fallible), numbered from 190 in the order added.
//   prepareRecoveryKey   a new recovery key that is not yet in force (text)
//   commitRecoveryKey    puts the prepared key in force once the user saved it
//                        (argument: that key's text); the old key works until then
//   allowCostlyDerivation    the user agreed to the key derivation a costlyDerivation
//                            error named (argument: its ticket); the call that failed,
//                            made again, runs it
//   costlyDerivationElapsed  milliseconds that derivation has run (0: not running)
//   cancelCostlyDerivation   ends it; the call running it fails ("derivation cancelled")
#define TESSARO_CORE_ADDED_FUNCTIONS(X)           \
    X(vault, prepareRecoveryKey, 190, true)       \
    X(vault, commitRecoveryKey, 191, true)        \
    X(crypto, allowCostlyDerivation, 192, true)   \
    X(crypto, costlyDerivationElapsed, 193, true) \
    X(crypto, cancelCostlyDerivation, 194, true)

namespace fn {
#define TESSARO_FUNCTION_CONSTANT(m, f, n, e)                  \
    namespace m {                                              \
    inline constexpr FunctionInfo f{n, #m, #f, #m "::" #f, e}; \
    }
TESSARO_CORE_FUNCTIONS(TESSARO_FUNCTION_CONSTANT)
TESSARO_CORE_ADDED_FUNCTIONS(TESSARO_FUNCTION_CONSTANT)
#undef TESSARO_FUNCTION_CONSTANT
}  // namespace fn

struct FunctionTable {
    // The alphabetical numbering runs from 1 to this number.
    static constexpr int32_t kLastAlphabetical = 189;
    // Function numbers run from 1 to this number (the added ones included).
    static constexpr int32_t kHighestNumber = 194;

    // Every function of the list, in number order.
    static std::span<const FunctionInfo> all() { return _entries; }

    static constexpr const FunctionInfo* find(int32_t number) {
        for (const FunctionInfo& f : _entries) {
            if (f.number == number)
                return &f;
        }
        return nullptr;
    }

private:
#define TESSARO_FUNCTION_ENTRY(m, f, n, e) fn::m::f,
    static constexpr FunctionInfo _entries[] = {TESSARO_CORE_FUNCTIONS(
        TESSARO_FUNCTION_ENTRY) TESSARO_CORE_ADDED_FUNCTIONS(TESSARO_FUNCTION_ENTRY)};
#undef TESSARO_FUNCTION_ENTRY
};

}  // namespace wire
