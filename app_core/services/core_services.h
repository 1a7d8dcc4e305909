#pragma once

// Service contracts that only the core can serve. Their defaults fail with "... not wired to
// FFI" (or have none); start-up binds the core-backed implementations.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/remote_approval.h"
#include "app_core/models/service_records.h"
#include "app_core/models/watchtower_models.h"

namespace tessaro {

class PasswordGeneratorService {
public:
    virtual ~PasswordGeneratorService() = default;
    virtual QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options = {}) = 0;
    virtual QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) = 0;
    // 0..4.
    virtual QCoro::Task<int> evaluateScore(QString password) = 0;
};

// Where the stub generator draws from; the default is the system's secure source.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform in [0, bound).
    virtual quint32 below(quint32 bound) = 0;
    virtual quint8 byte() = 0;
    static std::shared_ptr<RandomSource> secure();
};

// Works without the core: the secure random source and simple length-based scores.
class StubPasswordGeneratorService final : public PasswordGeneratorService {
public:
    explicit StubPasswordGeneratorService(
        std::shared_ptr<RandomSource> random = RandomSource::secure())
        : _random(std::move(random)) {}
    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options = {}) override;
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) override;
    QCoro::Task<int> evaluateScore(QString password) override;

private:
    std::shared_ptr<RandomSource> _random;
};

class ImportService {
public:
    virtual ~ImportService() = default;
    virtual QCoro::Task<ImportOutcome> import1Pux(QByteArray bytes) = 0;
    virtual QCoro::Task<ImportOutcome> import1Pif(QString text) = 0;
    virtual QCoro::Task<ImportOutcome> importBitwardenJson(QString text) = 0;
    virtual QCoro::Task<ImportOutcome> importKdbx(QByteArray database,
                                                  std::optional<QByteArray> keyFile,
                                                  QString password) = 0;
    virtual QCoro::Task<ImportOutcome> importLastPassCsv(QString text) = 0;
    virtual QCoro::Task<ImportOutcome> importCredentialExchange(QString json) = 0;
};

class UnconfiguredImportService final : public ImportService {
public:
    QCoro::Task<ImportOutcome> import1Pux(QByteArray bytes) override;
    QCoro::Task<ImportOutcome> import1Pif(QString text) override;
    QCoro::Task<ImportOutcome> importBitwardenJson(QString text) override;
    QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray> keyFile,
                                          QString password) override;
    QCoro::Task<ImportOutcome> importLastPassCsv(QString text) override;
    QCoro::Task<ImportOutcome> importCredentialExchange(QString json) override;
};

class ItemShareService {
public:
    virtual ~ItemShareService() = default;
    virtual QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString itemId,
                                                             quint64 ttlSeconds) = 0;
    // The shared item as JSON text.
    virtual QCoro::Task<QString> openEnvelope(QString envelope, QString key) = 0;
    // The new item's id.
    virtual QCoro::Task<QString> importToVault(QString envelope, QString key) = 0;
};

class UnwiredItemShareService final : public ItemShareService {
public:
    QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString itemId, quint64 ttlSeconds) override;
    QCoro::Task<QString> openEnvelope(QString envelope, QString key) override;
    QCoro::Task<QString> importToVault(QString envelope, QString key) override;
};

// A key derivation that a file or sync location asks for and that costs more than this program
// would choose: the core refuses it (a costlyDerivation error with the estimated seconds and
// memory and a ticket) until the user agrees here; the call that failed, made again, then runs
// it and can be cancelled.
class KeyDerivationService {
public:
    virtual ~KeyDerivationService() = default;
    virtual QCoro::Task<void> allow(QString ticket) = 0;
    // How long the derivation has run (0: it is not running).
    virtual QCoro::Task<quint64> elapsedMs(QString ticket) = 0;
    virtual QCoro::Task<void> cancel(QString ticket) = 0;
};

class UnwiredKeyDerivationService final : public KeyDerivationService {
public:
    QCoro::Task<void> allow(QString ticket) override;
    QCoro::Task<quint64> elapsedMs(QString ticket) override;
    QCoro::Task<void> cancel(QString ticket) override;
};

// No default: it must be bound.
class SharedVaultService {
public:
    virtual ~SharedVaultService() = default;
    virtual QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() = 0;
    virtual QCoro::Task<QList<SharedMember>> listSharedMembers(QString vaultId) = 0;
    virtual QCoro::Task<SharedVaultSummary> createSharedVault(QString userId,
                                                              QString masterPassword,
                                                              QString name) = 0;
    virtual QCoro::Task<SharedIdentity> enableSharing(QString userId, QString masterPassword,
                                                      std::optional<QString> displayName) = 0;
    virtual QCoro::Task<SharedMember> addSharedMember(QString userId, QString masterPassword,
                                                      QString vaultId, QString memberAccountId,
                                                      QString memberX25519PublicKey,
                                                      QString memberEd25519PublicKey,
                                                      QString role) = 0;
    virtual QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString accountId) = 0;
    virtual QCoro::Task<std::optional<SharedIdentity>> getSelfIdentity(QString accountId) = 0;
    virtual QCoro::Task<SharedIdentity> rotateSelfIdentity(QString masterPassword) = 0;
    // With `rotateKey` the vault's key is replaced and its content sealed again for the
    // remaining members; without it the member only leaves the member list.
    virtual QCoro::Task<void> removeSharedMember(QString userId, QString masterPassword,
                                                 QString vaultId, QString memberAccountId,
                                                 bool rotateKey) = 0;
    // Puts this account's identity where the sync storage keeps identities; fails while no
    // sync storage is configured.
    virtual QCoro::Task<void> publishSelfIdentity(QString masterPassword) = 0;
    // Forgets the key pinned for that account, so its next fetch pins the key it finds.
    virtual QCoro::Task<void> clearIdentityPin(QString accountId) = 0;
};

class RemoteApprovalService {
public:
    virtual ~RemoteApprovalService() = default;
    virtual QCoro::Task<void> registerDevice() = 0;
    virtual QCoro::Task<void> rememberAuthKey() = 0;
    virtual QCoro::Task<void> handleWake(QString requestId) = 0;
    virtual QCoro::Task<RemoteApprovalPreview> preview(RemoteApprovalRequest request) = 0;
    // 0 minutes: this once.
    virtual QCoro::Task<void> grant(RemoteApprovalRequest request, int minutes) = 0;
    virtual QCoro::Task<void> deny(RemoteApprovalRequest request) = 0;
    virtual QCoro::Task<void> answerItem(RemoteApprovalRequest request) = 0;
    virtual QCoro::Task<void> revoke(QString requestId) = 0;
    virtual QCoro::Task<QList<RemoteApprovalRecord>> history() = 0;
    virtual QCoro::Task<std::optional<RemoteGrant>> activeGrantHere() = 0;
    virtual QCoro::Task<void> endGrantHere() = 0;
    // The relay account's token, which the phone approval signs its requests with: whether one
    // is stored, and storing it (none: removing it) in secure storage, after which this device
    // registers again. A service without a relay keeps none.
    virtual QCoro::Task<bool> hasAccountToken() { co_return false; }
    virtual QCoro::Task<void> setAccountToken(std::optional<QString> token);
};

// No phone behind it: nothing to show, nothing to grant.
class NoopRemoteApprovalService final : public RemoteApprovalService {
public:
    QCoro::Task<void> registerDevice() override { co_return; }
    QCoro::Task<void> rememberAuthKey() override { co_return; }
    QCoro::Task<void> handleWake(QString) override { co_return; }
    QCoro::Task<RemoteApprovalPreview> preview(RemoteApprovalRequest request) override;
    QCoro::Task<void> grant(RemoteApprovalRequest request, int minutes) override;
    QCoro::Task<void> deny(RemoteApprovalRequest) override { co_return; }
    QCoro::Task<void> answerItem(RemoteApprovalRequest) override { co_return; }
    QCoro::Task<void> revoke(QString) override { co_return; }
    QCoro::Task<QList<RemoteApprovalRecord>> history() override { co_return {}; }
    QCoro::Task<std::optional<RemoteGrant>> activeGrantHere() override { co_return std::nullopt; }
    QCoro::Task<void> endGrantHere() override { co_return; }
};

class WatchtowerService {
public:
    virtual ~WatchtowerService() = default;
    // checkBreaches: also ask the online breach list.
    virtual QCoro::Task<WatchtowerReport> scan(bool checkBreaches) = 0;
};

class InMemoryWatchtowerService final : public WatchtowerService {
public:
    QCoro::Task<WatchtowerReport> scan(bool) override { co_return WatchtowerReport::empty(); }
};

}  // namespace tessaro
