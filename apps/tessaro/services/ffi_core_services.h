#pragma once

// The small services over the core: shared vaults, the security scan, imports, item sharing,
// the answer to a costly key derivation, one-time codes, the browser fill hand-off and the
// password generator. Each operation is one
// core call whose answer is copied into App's own record; the core's errors (FfiError) reach
// the caller unchanged.

#include <QDateTime>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

#include "app_core/platform/clock.h"
#include "app_core/services/core_services.h"
#include "app_core/services/device_services.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

namespace tessaro {

// Holds the bridge of the UI instance that built it.
class FfiServiceBase {
protected:
    explicit FfiServiceBase(bridge::VeltoBridge& bridge) : _bridge(bridge) {}
    bridge::VeltoBridgeApi& api() const { return _bridge.api(); }

private:
    bridge::VeltoBridge& _bridge;
};

class FfiSharedVaultService final : public SharedVaultService, FfiServiceBase {
public:
    explicit FfiSharedVaultService(bridge::VeltoBridge& bridge) : FfiServiceBase(bridge) {}

    QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() override;
    QCoro::Task<QList<SharedMember>> listSharedMembers(QString vaultId) override;
    QCoro::Task<SharedVaultSummary> createSharedVault(QString userId, QString masterPassword,
                                                      QString name) override;
    QCoro::Task<SharedIdentity> enableSharing(QString userId, QString masterPassword,
                                              std::optional<QString> displayName) override;
    QCoro::Task<SharedMember> addSharedMember(QString userId, QString masterPassword,
                                              QString vaultId, QString memberAccountId,
                                              QString memberX25519PublicKey,
                                              QString memberEd25519PublicKey,
                                              QString role) override;
    QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString accountId) override;
    QCoro::Task<std::optional<SharedIdentity>> getSelfIdentity(QString accountId) override;
    QCoro::Task<SharedIdentity> rotateSelfIdentity(QString masterPassword) override;
    QCoro::Task<void> removeSharedMember(QString userId, QString masterPassword, QString vaultId,
                                         QString memberAccountId, bool rotateKey) override;
    QCoro::Task<void> publishSelfIdentity(QString masterPassword) override;
    QCoro::Task<void> clearIdentityPin(QString accountId) override;

    static SharedVaultSummary summaryFromFfi(const bridge::SharedVaultSummary& s);
    static SharedMember memberFromFfi(const bridge::MemberInfo& m);
    static SharedIdentity identityFromFfi(const bridge::IdentityInfo& i);
};

// The security scans without the breach check of one UI instance. Right after every unlock two
// parts of the window each ask for one as the list comes in, a moment apart: the watchtower's
// first scan and the vault service's security facts. A scan of a large vault is a few hundred
// milliseconds of the core's time, beside the list's first paint, so the second may join the
// first: a caller that gives a moment joins the scan on its way when that scan was started
// after it (so it covers everything the caller has seen) for the same time zone offset, or,
// with none on its way, takes the answer of the latest scan when that one was; otherwise it
// starts its own. A caller that gives none always starts its own.
class WatchtowerScans : public std::enable_shared_from_this<WatchtowerScans> {
public:
    explicit WatchtowerScans(bridge::VeltoBridge& bridge) : _bridge(bridge) {}

    // The moment to give scan(): the scans started from now on.
    quint64 mark() const { return _started; }
    QCoro::Task<bridge::WatchtowerReportDto> scan(int32_t tzOffsetMinutes,
                                                  std::optional<quint64> startedAfter = {});
    // Scans asked of the core so far.
    quint64 started() const { return _started; }

private:
    struct Scan;
    bridge::VeltoBridge& _bridge;
    quint64 _started = 0;
    std::shared_ptr<Scan> _onItsWay;      // the latest scan, until it is answered
    std::shared_ptr<Scan> _lastAnswered;  // the latest scan once answered (without an error)
};

class FfiWatchtowerService final : public WatchtowerService, FfiServiceBase {
public:
    explicit FfiWatchtowerService(bridge::VeltoBridge& bridge,
                                  std::shared_ptr<platform::Clock> clock = platform::systemClock(),
                                  std::shared_ptr<WatchtowerScans> scans = nullptr)
        : FfiServiceBase(bridge), _clock(std::move(clock)), _scans(std::move(scans)) {}

    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override;

    // The offset of `now`'s time zone from UTC in whole minutes, truncated towards zero.
    static int32_t tzOffsetMinutes(const QDateTime& now);
    static WatchtowerReport toReport(const bridge::WatchtowerReportDto& dto);

private:
    std::shared_ptr<platform::Clock> _clock;
    std::shared_ptr<WatchtowerScans> _scans;
};

// The imports do not reload the vault list; the caller does, once.
class FfiImportService final : public ImportService, FfiServiceBase {
public:
    explicit FfiImportService(bridge::VeltoBridge& bridge) : FfiServiceBase(bridge) {}

    QCoro::Task<ImportOutcome> import1Pux(QByteArray bytes) override;
    QCoro::Task<ImportOutcome> import1Pif(QString text) override;
    QCoro::Task<ImportOutcome> importBitwardenJson(QString text) override;
    QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray> keyFile,
                                          QString password) override;
    QCoro::Task<ImportOutcome> importLastPassCsv(QString text) override;
    QCoro::Task<ImportOutcome> importCredentialExchange(QString json) override;
};

class FfiItemShareService final : public ItemShareService, FfiServiceBase {
public:
    explicit FfiItemShareService(bridge::VeltoBridge& bridge) : FfiServiceBase(bridge) {}

    QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString itemId, quint64 ttlSeconds) override;
    QCoro::Task<QString> openEnvelope(QString envelope, QString key) override;
    QCoro::Task<QString> importToVault(QString envelope, QString key) override;
};

class FfiKeyDerivationService final : public KeyDerivationService, FfiServiceBase {
public:
    explicit FfiKeyDerivationService(bridge::VeltoBridge& bridge) : FfiServiceBase(bridge) {}

    QCoro::Task<void> allow(QString ticket) override;
    QCoro::Task<quint64> elapsedMs(QString ticket) override;
    QCoro::Task<void> cancel(QString ticket) override;
};

class FfiTotpService final : public TotpService, FfiServiceBase {
public:
    explicit FfiTotpService(bridge::VeltoBridge& bridge) : FfiServiceBase(bridge) {}
    QCoro::Task<TotpResult> generate(QString secret) override;
};

class FfiAutofillBridgeService final : public AutofillBridgeService, FfiServiceBase {
public:
    explicit FfiAutofillBridgeService(bridge::VeltoBridge& bridge) : FfiServiceBase(bridge) {}
    QCoro::Task<std::optional<QString>> activeTabOrigin(std::optional<QString> browser) override;
    QCoro::Task<std::optional<QString>> enqueueAutofill(QString itemId, QString origin,
                                                        std::optional<QString> field = {}) override;
};

class FfiPasswordGeneratorService final : public PasswordGeneratorService, FfiServiceBase {
public:
    explicit FfiPasswordGeneratorService(bridge::VeltoBridge& bridge) : FfiServiceBase(bridge) {}
    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options = {}) override;
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) override;
    QCoro::Task<int> evaluateScore(QString password) override;
};

}  // namespace tessaro
