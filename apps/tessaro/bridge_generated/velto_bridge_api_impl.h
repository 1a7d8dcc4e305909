#pragma once

// VeltoBridgeApi over the call frame: each method is one call of the handler,
// defined in api/<module>.cpp.

#include "apps/tessaro/bridge_generated/call_handler.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api.h"

namespace bridge {

class VeltoBridgeApiImpl final : public VeltoBridgeApi {
public:
    explicit VeltoBridgeApiImpl(CallHandler& handler) : _handler(handler) {}

    CallHandler& handler() { return _handler; }

    // app
    QCoro::Task<QString> appPing(QString tag) override;
    QCoro::Task<AppVersionInfo> appVersionInfo() override;

    // ---- vault: the account, the lock, the master password (api/vault_account.cpp).
    QCoro::Task<bool> vaultAccountExists() override;
    QCoro::Task<bool> vaultAnyVaultExists() override;
    QCoro::Task<bool> vaultIsUnlocked() override;
    QCoro::Task<CreateVaultOutput> vaultCreateVault(QString masterPassword) override;
    QCoro::Task<void> vaultUnlock(QString masterPassword) override;
    QCoro::Task<void> vaultLockVault() override;
    QCoro::Task<void> vaultChangeMasterPassword(QString currentPassword,
                                                QString newPassword) override;
    QCoro::Task<std::optional<QString>> vaultMasterPasswordHint() override;
    QCoro::Task<void> vaultSetMasterPasswordHint(std::optional<QString> hint) override;
    QCoro::Task<QString> vaultSetupRecoveryKey() override;
    QCoro::Task<void> vaultResetMasterPasswordWithRecoveryKey(QString recoveryKey,
                                                              QString newPassword) override;
    QCoro::Task<void> vaultResetLocalData() override;
    QCoro::Task<VaultInfoDto> vaultGetVaultInfo() override;
    QCoro::Task<uint32_t> vaultVaultItemCount(QString vaultId) override;
    // ---- end of vault: account

    // ---- vaults (api/vaults.cpp)
    QCoro::Task<std::optional<QString>> vaultsAccountFingerprint() override;
    QCoro::Task<VaultRef> vaultsCreateNamedVault(QString id, QString name) override;
    QCoro::Task<QString> vaultsCurrentVaultId() override;
    QCoro::Task<void> vaultsDeleteVault(QString id) override;
    QCoro::Task<QList<DeletedVault>> vaultsListDeletedVaults() override;
    QCoro::Task<QList<VaultRef>> vaultsListVaults() override;
    QCoro::Task<QString> vaultsNewVaultId() override;
    QCoro::Task<void> vaultsPurgeDeletedVault(QString id) override;
    QCoro::Task<void> vaultsRenameVault(QString id, QString name) override;
    QCoro::Task<QString> vaultsRestoreDeletedVault(QString id) override;
    QCoro::Task<void> vaultsSetActiveVault(QString id) override;

    // ---- rekey (api/rekey.cpp)
    QCoro::Task<RotateKeysResult> rekeyChangeMasterPasswordAndRotateKeys(
        QString currentPassword, QString newPassword) override;
    QCoro::Task<RejoinResult> rekeyRejoinRekeyedVault(QString masterPassword) override;

    // ---- crypto (api/crypto.cpp)
    QCoro::Task<GeneratedPassword> cryptoGeneratePassword(
        PasswordGeneratorOptions options) override;
    QCoro::Task<GeneratedPassword> cryptoGeneratePassphrase(PassphraseOptions options) override;
    QCoro::Task<PasswordStrengthResult> cryptoEvaluatePassword(QString password) override;
    QCoro::Task<void> cryptoWarmPasswordScorer() override;

    // ---- totp (api/totp.cpp)
    QCoro::Task<TotpCode> totpGenerateTotp(QString seed) override;

    // ---- biometric (api/biometric.cpp), always on the active vault
    QCoro::Task<bool> biometricIsBiometricEnabled() override;
    QCoro::Task<BiometricEnableOutput> biometricEnableBiometricUnlock() override;
    QCoro::Task<void> biometricDisableBiometricUnlock() override;
    QCoro::Task<void> biometricUnlockWithBiometric(QString wrapperKey) override;
    // ---- vault: items (reads, writes, trash, moves, search, versions,
    // attachments, housekeeping, project stages)
    QCoro::Task<QList<ItemSummary>> vaultListItems(ItemFilter filter) override;
    QCoro::Task<QList<ItemSummary>> vaultListItemsAll(ItemFilter filter) override;
    QCoro::Task<ItemDetail> vaultGetItem(QString itemId, std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultCreateItem(ItemInput input,
                                             std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultUpdateItem(QString itemId, uint32_t expectedVersion,
                                             ItemInput input,
                                             std::optional<QString> vaultId) override;
    QCoro::Task<void> vaultDeleteItem(QString itemId, std::optional<QString> vaultId) override;
    QCoro::Task<void> vaultRestoreItem(QString itemId, std::optional<QString> vaultId) override;
    QCoro::Task<void> vaultPermanentlyDeleteItem(QString itemId,
                                                 std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultSetFavorite(QString itemId, bool favorite,
                                              uint32_t expectedVersion,
                                              std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultSetArchived(QString itemId, bool archived,
                                              uint32_t expectedVersion,
                                              std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultSetReminder(QString itemId, std::optional<ReminderDto> reminder,
                                              uint32_t expectedVersion,
                                              std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultMarkReminderDone(QString itemId, uint32_t expectedVersion,
                                                   std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultSetWatchtowerIgnored(QString itemId, bool ignored,
                                                       uint32_t expectedVersion,
                                                       std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultSetAiAccess(QString itemId, bool aiReadable, bool aiUseOnly,
                                              uint32_t expectedVersion,
                                              std::optional<QString> vaultId) override;
    QCoro::Task<void> vaultRecordItemUse(QString itemId, std::optional<QString> vaultId) override;
    QCoro::Task<QString> vaultMoveItem(QString itemId, std::optional<QString> fromVaultId,
                                       QString toVaultId) override;
    QCoro::Task<uint32_t> vaultMoveAllItems(QString fromVaultId, QString toVaultId) override;
    QCoro::Task<QList<ItemSummary>> vaultSearchItemsDeep(QString query) override;
    QCoro::Task<QList<ItemSummary>> vaultSearchItemsDeepAll(QString query) override;
    QCoro::Task<QList<ItemHistoryEntryDto>> vaultListItemHistory(
        QString itemId, std::optional<QString> vaultId) override;
    QCoro::Task<ItemDetail> vaultGetItemHistory(QString itemId, uint32_t version,
                                                std::optional<QString> alt,
                                                std::optional<QString> vaultId) override;
    QCoro::Task<ItemSummary> vaultRestoreItemVersion(QString itemId, uint32_t version,
                                                     std::optional<QString> alt,
                                                     std::optional<QString> vaultId) override;
    QCoro::Task<AttachmentDto> vaultAddAttachment(QString itemId, QString fileName,
                                                  QString mimeType, QByteArray content,
                                                  std::optional<QString> vaultId) override;
    QCoro::Task<QByteArray> vaultReadAttachment(QString itemId, QString attachmentId,
                                                std::optional<QString> vaultId) override;
    QCoro::Task<void> vaultRemoveAttachment(QString itemId, QString attachmentId,
                                            std::optional<QString> vaultId) override;
    QCoro::Task<uint32_t> vaultPurgeExpiredTrash(uint32_t days) override;
    QCoro::Task<uint32_t> vaultBackfillItemHosts() override;
    QCoro::Task<uint32_t> vaultBackfillItemCreatedAt() override;
    QCoro::Task<uint32_t> vaultMigrateAiReadableTags() override;
    QCoro::Task<ResolvedStageDto> vaultResolveProjectStage(QString itemId, QString stage,
                                                           std::optional<QString> vaultId) override;

    // ---- watchtower
    QCoro::Task<WatchtowerReportDto> watchtowerWatchtowerScan(
        std::optional<int64_t> now, std::optional<bool> checkBreaches,
        std::optional<int32_t> tzOffsetMinutes) override;

    // ---- ai_access
    QCoro::Task<QList<AiAccessEntryDto>> aiAccessAiAccessList(uint32_t limit) override;
    // ---- end of the items, watchtower and AI access block

    // ---- native
    QCoro::Task<QString> nativeEnqueueAutofill(QString itemId, QString origin,
                                               std::optional<QString> field) override;
    QCoro::Task<std::optional<CliConfirmRequest>> nativePollPendingCliConfirm() override;
    QCoro::Task<void> nativePushLockState(bool unlocked) override;
    QCoro::Task<std::optional<QString>> nativeRequestActiveTabOrigin(std::optional<QString> browser,
                                                                     uint32_t waitMs) override;
    QCoro::Task<void> nativeResolveCliConfirm(uint64_t id, bool allow) override;
    QCoro::Task<void> nativeStartNativeSocket() override;
    QCoro::Task<QList<AiInboxEntry>> nativeTakeAiInboxReport() override;
    QCoro::Task<bool> nativeTakeExternalMutation() override;
    // ---- end of native

private:
    // The trailing vault selector that every caller of some functions leaves
    // absent: the core then works on the active vault.
    static inline const std::optional<QString> kActiveVault{};

    CallHandler& _handler;
};

}  // namespace bridge
