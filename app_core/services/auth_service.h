#pragma once

// Creating, unlocking and locking the vault, and changing the master password. A state holder
// of AuthState; there is no default: start-up binds the core-backed service.

#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/auth_state.h"
#include "app_core/state/notifier.h"

namespace tessaro {

// What joining a vault found at a sync location needs; values that do not apply to the chosen
// provider stay absent.
struct SyncBootstrapRequest {
    QString provider;  // "icloud", "local_folder", "webdav", "dropbox" or "lan"
    std::optional<QString> folder;
    std::optional<QString> webdavUrl;
    std::optional<QString> webdavUsername;
    std::optional<QString> webdavPassword;
    std::optional<QString> webdavCertificateFingerprint;
    std::optional<QString> lanHost;
    std::optional<int> lanPort;
    std::optional<QString> lanFingerprint;
    std::optional<QString> lanPairingCode;
    std::optional<QString> lanToken;
    std::optional<QString> dropboxAccessToken;
    std::optional<QString> dropboxRefreshToken;
    QString masterPassword;
    std::optional<QString> targetVaultId;  // when the location holds several vaults
};

struct KeyRotationResult {
    bool recoveryKeyCleared = false;
    QStringList syncWarnings;
    bool operator==(const KeyRotationResult&) const = default;
};

class AuthService : public state::Notifier<AuthState> {
public:
    virtual QCoro::Task<void> unlock(QString masterPassword) = 0;
    virtual QCoro::Task<void> createVault(QString masterPassword) = 0;
    virtual QCoro::Task<void> bootstrapFromSync(SyncBootstrapRequest request) = 0;
    virtual QCoro::Task<void> changeMasterPassword(QString current, QString next) = 0;
    virtual QCoro::Task<KeyRotationResult> changeMasterPasswordAndRotateKeys(QString current,
                                                                             QString next) = 0;
    virtual QCoro::Task<void> lock() = 0;

protected:
    AuthService() : Notifier(AuthInitializing{}) {}
};

}  // namespace tessaro
