#pragma once

// The sync configuration and run records, and the small rules several screens share: the
// badge state, the classification of the core's warnings, two errors told by their text.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <optional>

namespace tessaro {

struct SyncStatus {
    bool configured = false;
    std::optional<QString>
        provider;  // "local_folder", "webdav", "icloud", "dropbox", "lan", "lan_share"
    std::optional<QString> localPath;
    std::optional<QString> webdavUrl;
    std::optional<QString> username;
    std::optional<QString> conflictStrategy;
    std::optional<QString> detail;
    std::optional<QDateTime> lastErrorAt;
    std::optional<QDateTime> lastSuccessAt;
    std::optional<QString> lastError;
    QStringList warnings;
    int pendingCount = 0;

    // Configured, an error on record, and no success after it.
    bool isFailing() const;
    bool operator==(const SyncStatus&) const = default;
};

struct PendingConflict {
    QString itemId;
    QDateTime localUpdatedAt;
    QDateTime remoteUpdatedAt;
    int localVersion = 0;
    int remoteVersion = 0;
    bool operator==(const PendingConflict&) const = default;
};

struct SyncRunResult {
    QDateTime startedAt;
    QDateTime finishedAt;
    int uploaded = 0;
    int downloaded = 0;
    int localTrashed = 0;
    int remoteTrashed = 0;
    int autoResolved = 0;
    int pendingConflicts = 0;
    QList<PendingConflict> conflicts;
    QStringList warnings;
    bool noChanges = false;

    std::chrono::milliseconds elapsed() const {
        return std::chrono::milliseconds(startedAt.msecsTo(finishedAt));
    }
    bool operator==(const SyncRunResult&) const = default;
};

// What the sync badge shows. Nothing produces `offline`; readers treat it like `synced`.
enum class SyncState { synced, syncing, offline, error, attention, localOnly };

enum class SyncWarningKind { notUploaded, notDownloaded, deferred, remoteFolderMissing };

SyncState syncStateOf(const std::optional<SyncStatus>& status, bool syncing = false);
bool lanPeerOffline(const std::optional<SyncStatus>& status);
// Never negative (a success time in the future gives zero).
std::optional<std::chrono::milliseconds> sinceLastSuccess(
    const std::optional<SyncStatus>& status, const QDateTime& now = QDateTime::currentDateTime());
// Absent for an informational warning, which does not raise the badge.
std::optional<SyncWarningKind> syncWarningKind(const QString& warning);

// By the error's text form ("FfiError.foreignVault()", ...); no error counts as empty text.
bool isForeignVaultError(const QString& errorText);
bool isForeignVaultError(const std::exception_ptr& error);
bool isVaultRekeyedError(const QString& errorText);
bool isVaultRekeyedError(const std::exception_ptr& error);

}  // namespace tessaro
