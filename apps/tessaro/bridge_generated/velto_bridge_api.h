#pragma once

// The core API of one UI instance: one asynchronous method per core function
// that App uses, named after the function with its module in front
// (app::ping is appPing, vaults::setActiveVault is vaultsSetActiveVault). Each
// method starts the call before it returns; the task completes on the GUI
// thread with the result, or fails with FfiError (fallible functions) or a
// CallFailure (bridge_errors.h).
//
// Adding a core function on this side:
//   1. a pure virtual method here, in its module's block;
//   2. its override in VeltoBridgeApiImpl, defined in api/<module>.cpp as
//        return _handler.call<ResultT>(fn::<module>::<function>, args...);
//   3. the free function <module>::<function> in api/<module>.h/.cpp over
//      VeltoBridge::instance().api().

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace bridge {

class VeltoBridgeApi {
public:
    virtual ~VeltoBridgeApi() = default;

    // app
    virtual QCoro::Task<QString> appPing(QString tag) = 0;
    virtual QCoro::Task<AppVersionInfo> appVersionInfo() = 0;

    // ---- vault: the account, the lock, the master password (api/vault_account.cpp).
    // The trailing vault selectors that every caller leaves absent are written
    // by the methods themselves.
    virtual QCoro::Task<bool> vaultAccountExists() = 0;
    virtual QCoro::Task<bool> vaultAnyVaultExists() = 0;
    virtual QCoro::Task<bool> vaultIsUnlocked() = 0;
    virtual QCoro::Task<CreateVaultOutput> vaultCreateVault(QString masterPassword) = 0;
    virtual QCoro::Task<void> vaultUnlock(QString masterPassword) = 0;
    virtual QCoro::Task<void> vaultLockVault() = 0;
    virtual QCoro::Task<void> vaultChangeMasterPassword(QString currentPassword,
                                                        QString newPassword) = 0;
    virtual QCoro::Task<std::optional<QString>> vaultMasterPasswordHint() = 0;
    virtual QCoro::Task<void> vaultSetMasterPasswordHint(std::optional<QString> hint) = 0;
    virtual QCoro::Task<QString> vaultSetupRecoveryKey() = 0;
    virtual QCoro::Task<void> vaultResetMasterPasswordWithRecoveryKey(QString recoveryKey,
                                                                      QString newPassword) = 0;
    virtual QCoro::Task<void> vaultResetLocalData() = 0;
    virtual QCoro::Task<VaultInfoDto> vaultGetVaultInfo() = 0;
    virtual QCoro::Task<uint32_t> vaultVaultItemCount(QString vaultId) = 0;
    // ---- end of vault: account

    // ---- vaults (api/vaults.cpp)
    virtual QCoro::Task<std::optional<QString>> vaultsAccountFingerprint() = 0;
    virtual QCoro::Task<VaultRef> vaultsCreateNamedVault(QString id, QString name) = 0;
    virtual QCoro::Task<QString> vaultsCurrentVaultId() = 0;
    virtual QCoro::Task<void> vaultsDeleteVault(QString id) = 0;
    virtual QCoro::Task<QList<DeletedVault>> vaultsListDeletedVaults() = 0;
    virtual QCoro::Task<QList<VaultRef>> vaultsListVaults() = 0;
    virtual QCoro::Task<QString> vaultsNewVaultId() = 0;
    virtual QCoro::Task<void> vaultsPurgeDeletedVault(QString id) = 0;
    virtual QCoro::Task<void> vaultsRenameVault(QString id, QString name) = 0;
    virtual QCoro::Task<QString> vaultsRestoreDeletedVault(QString id) = 0;
    virtual QCoro::Task<void> vaultsSetActiveVault(QString id) = 0;

    // ---- rekey (api/rekey.cpp)
    virtual QCoro::Task<RotateKeysResult> rekeyChangeMasterPasswordAndRotateKeys(
        QString currentPassword, QString newPassword) = 0;
    virtual QCoro::Task<RejoinResult> rekeyRejoinRekeyedVault(QString masterPassword) = 0;

    // ---- crypto (api/crypto.cpp)
    virtual QCoro::Task<GeneratedPassword> cryptoGeneratePassword(
        PasswordGeneratorOptions options) = 0;
    virtual QCoro::Task<GeneratedPassword> cryptoGeneratePassphrase(PassphraseOptions options) = 0;
    virtual QCoro::Task<PasswordStrengthResult> cryptoEvaluatePassword(QString password) = 0;
    virtual QCoro::Task<void> cryptoWarmPasswordScorer() = 0;

    // ---- totp (api/totp.cpp)
    virtual QCoro::Task<TotpCode> totpGenerateTotp(QString seed) = 0;

    // ---- biometric (api/biometric.cpp), always on the active vault
    virtual QCoro::Task<bool> biometricIsBiometricEnabled() = 0;
    virtual QCoro::Task<BiometricEnableOutput> biometricEnableBiometricUnlock() = 0;
    virtual QCoro::Task<void> biometricDisableBiometricUnlock() = 0;
    virtual QCoro::Task<void> biometricUnlockWithBiometric(QString wrapperKey) = 0;
    // ---- vault: items (reads, writes, trash, moves, search, versions,
    // attachments, housekeeping, project stages)
    virtual QCoro::Task<QList<ItemSummary>> vaultListItems(ItemFilter filter) = 0;
    virtual QCoro::Task<QList<ItemSummary>> vaultListItemsAll(ItemFilter filter) = 0;
    virtual QCoro::Task<ItemDetail> vaultGetItem(QString itemId,
                                                 std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultCreateItem(ItemInput input,
                                                     std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultUpdateItem(QString itemId, uint32_t expectedVersion,
                                                     ItemInput input,
                                                     std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<void> vaultDeleteItem(QString itemId, std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<void> vaultRestoreItem(QString itemId, std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<void> vaultPermanentlyDeleteItem(QString itemId,
                                                         std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultSetFavorite(QString itemId, bool favorite,
                                                      uint32_t expectedVersion,
                                                      std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultSetArchived(QString itemId, bool archived,
                                                      uint32_t expectedVersion,
                                                      std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultSetReminder(QString itemId,
                                                      std::optional<ReminderDto> reminder,
                                                      uint32_t expectedVersion,
                                                      std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultMarkReminderDone(QString itemId, uint32_t expectedVersion,
                                                           std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultSetWatchtowerIgnored(QString itemId, bool ignored,
                                                               uint32_t expectedVersion,
                                                               std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultSetAiAccess(QString itemId, bool aiReadable,
                                                      bool aiUseOnly, uint32_t expectedVersion,
                                                      std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<void> vaultRecordItemUse(QString itemId,
                                                 std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<QString> vaultMoveItem(QString itemId, std::optional<QString> fromVaultId,
                                               QString toVaultId) = 0;
    virtual QCoro::Task<uint32_t> vaultMoveAllItems(QString fromVaultId, QString toVaultId) = 0;
    virtual QCoro::Task<QList<ItemSummary>> vaultSearchItemsDeep(QString query) = 0;
    virtual QCoro::Task<QList<ItemSummary>> vaultSearchItemsDeepAll(QString query) = 0;
    virtual QCoro::Task<QList<ItemHistoryEntryDto>> vaultListItemHistory(
        QString itemId, std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemDetail> vaultGetItemHistory(QString itemId, uint32_t version,
                                                        std::optional<QString> alt,
                                                        std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<ItemSummary> vaultRestoreItemVersion(QString itemId, uint32_t version,
                                                             std::optional<QString> alt,
                                                             std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<AttachmentDto> vaultAddAttachment(QString itemId, QString fileName,
                                                          QString mimeType, QByteArray content,
                                                          std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<QByteArray> vaultReadAttachment(QString itemId, QString attachmentId,
                                                        std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<void> vaultRemoveAttachment(QString itemId, QString attachmentId,
                                                    std::optional<QString> vaultId) = 0;
    virtual QCoro::Task<uint32_t> vaultPurgeExpiredTrash(uint32_t days) = 0;
    virtual QCoro::Task<uint32_t> vaultBackfillItemHosts() = 0;
    virtual QCoro::Task<uint32_t> vaultBackfillItemCreatedAt() = 0;
    virtual QCoro::Task<uint32_t> vaultMigrateAiReadableTags() = 0;
    virtual QCoro::Task<ResolvedStageDto> vaultResolveProjectStage(
        QString itemId, QString stage, std::optional<QString> vaultId) = 0;

    // ---- watchtower
    virtual QCoro::Task<WatchtowerReportDto> watchtowerWatchtowerScan(
        std::optional<int64_t> now, std::optional<bool> checkBreaches,
        std::optional<int32_t> tzOffsetMinutes) = 0;

    // ---- ai_access
    virtual QCoro::Task<QList<AiAccessEntryDto>> aiAccessAiAccessList(uint32_t limit) = 0;
    // ---- end of the items, watchtower and AI access block

    // ---- native (api/native.cpp)
    virtual QCoro::Task<QString> nativeEnqueueAutofill(QString itemId, QString origin,
                                                       std::optional<QString> field) = 0;
    virtual QCoro::Task<std::optional<CliConfirmRequest>> nativePollPendingCliConfirm() = 0;
    virtual QCoro::Task<void> nativePushLockState(bool unlocked) = 0;
    virtual QCoro::Task<std::optional<QString>> nativeRequestActiveTabOrigin(
        std::optional<QString> browser, uint32_t waitMs) = 0;
    virtual QCoro::Task<void> nativeResolveCliConfirm(uint64_t id, bool allow) = 0;
    virtual QCoro::Task<void> nativeStartNativeSocket() = 0;
    virtual QCoro::Task<QList<AiInboxEntry>> nativeTakeAiInboxReport() = 0;
    virtual QCoro::Task<bool> nativeTakeExternalMutation() = 0;
    // ---- end of native
};

}  // namespace bridge
