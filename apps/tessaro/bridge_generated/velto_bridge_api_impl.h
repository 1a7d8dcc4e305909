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

private:
    // The trailing vault selector that every caller of some functions leaves
    // absent: the core then works on the active vault.
    static inline const std::optional<QString> kActiveVault{};

    CallHandler& _handler;
};

}  // namespace bridge
