/*
 * Turns a stored sync record into the badge state and sorts warning and error texts into kinds by
 * fixed substrings. syncStateOf draws these rules together and returns at the first check that
 * matches, so the order of its checks is their priority. The matching is case-sensitive and tied
 * to exact wording, so a reworded message changes the badge without any compile error. Exceptions
 * are turned into text by platform::errorText and then pass through the same text checks.
 */
#include "app_core/models/sync_models.h"

#include "app_core/platform/error_text.h"

namespace tessaro {

bool SyncStatus::isFailing() const {
    if (!configured || !lastError)
        return false;
    // With a success on record, an error without a time does not count as failing, nor does one
    // stamped at the same moment.
    return !lastSuccessAt || (lastErrorAt && *lastErrorAt > *lastSuccessAt);
}

bool lanPeerOffline(const std::optional<SyncStatus>& status) {
    return status && status->provider == QStringLiteral("lan") && status->lastError &&
           status->lastError->contains(QStringLiteral("backend unavailable"));
}

std::optional<std::chrono::milliseconds> sinceLastSuccess(const std::optional<SyncStatus>& status,
                                                          const QDateTime& now) {
    if (!status || !status->lastSuccessAt)
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(status->lastSuccessAt->msecsTo(now), 0));
}

std::optional<SyncWarningKind> syncWarningKind(const QString& w) {
    // This looks anywhere in the text and runs before the prefixes, so a warning that starts with
    // "upload " but carries this phrase is remoteFolderMissing, not notUploaded.
    if (w.contains(QStringLiteral("无法自动创建")))
        return SyncWarningKind::remoteFolderMissing;
    if (w.startsWith(QStringLiteral("upload ")) || w.startsWith(QStringLiteral("incomplete:"))) {
        return SyncWarningKind::notUploaded;
    }
    for (const char* p :
         {"download ", "fetch deleted ", "apply remote delete ", "purge local ", "preserve "}) {
        if (w.startsWith(QLatin1String(p)))
            return SyncWarningKind::notDownloaded;
    }
    if (w.startsWith(QStringLiteral("remote manifest changed concurrently")))
        return SyncWarningKind::deferred;
    return std::nullopt;
}

bool isForeignVaultError(const QString& t) {
    return t.contains(QStringLiteral("foreignVault")) ||
           t.contains(QStringLiteral("ForeignVault")) ||
           t.contains(QStringLiteral("another account's vault"));
}
bool isForeignVaultError(const std::exception_ptr& e) {
    return isForeignVaultError(platform::errorText(e));
}

bool isVaultRekeyedError(const QString& t) {
    return t.contains(QStringLiteral("vault_rekeyed"));
}
bool isVaultRekeyedError(const std::exception_ptr& e) {
    return isVaultRekeyedError(platform::errorText(e));
}

SyncState syncStateOf(const std::optional<SyncStatus>& status, bool syncing) {
    if (!status || !status->configured)
        return SyncState::localOnly;
    if (syncing)
        return SyncState::syncing;
    // Must stay ahead of the isFailing check, which could show an offline peer as an error;
    // without an earlier success it falls through to that error.
    if (lanPeerOffline(status) && status->lastSuccessAt)
        return SyncState::attention;
    const QString lastError = status->lastError.value_or(QString());
    if (isForeignVaultError(lastError) || isVaultRekeyedError(lastError))
        return SyncState::attention;
    if (status->isFailing() || !status->lastSuccessAt)
        return SyncState::error;
    if (status->pendingCount >= 1)
        return SyncState::attention;
    for (const QString& w : status->warnings) {
        if (syncWarningKind(w))
            return SyncState::attention;
    }
    return SyncState::synced;
}

}  // namespace tessaro
