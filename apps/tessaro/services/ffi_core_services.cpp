/*
 * Passes the app's service calls on to the core bridge and turns the wire records that come back
 * into the app's own. A typical method starts the call, awaits it and maps the answer; exceptions
 * are not caught on the way, so they reach whoever awaits the Task. WatchtowerScans is the part
 * with shared state: it lets callers share one running or finished scan, and holds back an error
 * until that state is settled.
 */
#include "apps/tessaro/services/ffi_core_services.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace tessaro {

namespace {

// Skipped entries belong to a normal result, not an error: 12 imported and 3 skipped come back as
// 12, 3 and the core's warnings.
ImportOutcome outcomeOf(const bridge::ImportResultDto& r) {
    return ImportOutcome{static_cast<int>(r.imported), static_cast<int>(r.skipped), r.warnings};
}

GeneratedPassword generatedOf(const bridge::GeneratedPassword& g) {
    return GeneratedPassword{g.value, g.score};
}

}  // namespace

// ---- shared vaults

SharedVaultSummary FfiSharedVaultService::summaryFromFfi(const bridge::SharedVaultSummary& s) {
    return SharedVaultSummary{s.id, s.name, s.role, static_cast<qint64>(s.memberCount),
                              static_cast<qint64>(s.version)};
}

SharedMember FfiSharedVaultService::memberFromFfi(const bridge::MemberInfo& m) {
    return SharedMember{m.accountId, m.role, m.fingerprint};
}

SharedIdentity FfiSharedVaultService::identityFromFfi(const bridge::IdentityInfo& i) {
    return SharedIdentity{i.accountId,   i.x25519PublicKey, i.ed25519PublicKey,
                          i.fingerprint, i.displayName,     i.pinState};
}

QCoro::Task<QList<SharedVaultSummary>> FfiSharedVaultService::listMySharedVaults() {
    auto call = api().sharedVaultListMySharedVaults();
    const auto rows = co_await call;
    QList<SharedVaultSummary> out;
    for (const auto& r : rows)
        out.push_back(summaryFromFfi(r));
    co_return out;
}

// Taken by value, as in the other coroutines here: the frame keeps its own copy, while a reference
// could outlive the caller's string once this suspends.
QCoro::Task<QList<SharedMember>> FfiSharedVaultService::listSharedMembers(QString vaultId) {
    auto call = api().sharedVaultListSharedMembers(vaultId);
    const auto rows = co_await call;
    QList<SharedMember> out;
    for (const auto& r : rows)
        out.push_back(memberFromFfi(r));
    co_return out;
}

QCoro::Task<SharedVaultSummary> FfiSharedVaultService::createSharedVault(QString userId,
                                                                         QString masterPassword,
                                                                         QString name) {
    auto call = api().sharedVaultCreateSharedVault(userId, masterPassword, name);
    co_return summaryFromFfi(co_await call);
}

QCoro::Task<SharedIdentity> FfiSharedVaultService::enableSharing(
    QString userId, QString masterPassword, std::optional<QString> displayName) {
    auto call = api().sharedVaultEnableSharing(userId, masterPassword, displayName);
    co_return identityFromFfi(co_await call);
}

// All seven arguments are QString, so the compiler will not notice a swap; the X25519 key goes
// before the Ed25519 one here and in the core call.
QCoro::Task<SharedMember> FfiSharedVaultService::addSharedMember(
    QString userId, QString masterPassword, QString vaultId, QString memberAccountId,
    QString memberX25519PublicKey, QString memberEd25519PublicKey, QString role) {
    auto call =
        api().sharedVaultAddSharedMember(userId, masterPassword, vaultId, memberAccountId,
                                         memberX25519PublicKey, memberEd25519PublicKey, role);
    co_return memberFromFfi(co_await call);
}

QCoro::Task<SharedIdentity> FfiSharedVaultService::fetchRemoteIdentity(QString accountId) {
    auto call = api().sharedVaultFetchRemoteIdentity(accountId);
    co_return identityFromFfi(co_await call);
}

// The core answers for this device's account whatever id is given; the call sends the empty one.
QCoro::Task<std::optional<SharedIdentity>> FfiSharedVaultService::getSelfIdentity(QString) {
    auto call = api().sharedVaultGetSelfIdentity();
    const auto identity = co_await call;
    // Having no identity is an ordinary answer and comes back as nullopt; a failed call throws
    // instead.
    if (!identity)
        co_return std::nullopt;
    co_return identityFromFfi(*identity);
}

QCoro::Task<SharedIdentity> FfiSharedVaultService::rotateSelfIdentity(QString masterPassword) {
    auto call = api().sharedVaultRotateSelfIdentity(masterPassword);
    co_return identityFromFfi(co_await call);
}

QCoro::Task<void> FfiSharedVaultService::removeSharedMember(QString userId, QString masterPassword,
                                                            QString vaultId,
                                                            QString memberAccountId,
                                                            bool rotateKey) {
    auto call = api().sharedVaultRemoveSharedMember(userId, masterPassword, vaultId,
                                                    memberAccountId, rotateKey);
    co_await call;
}

QCoro::Task<void> FfiSharedVaultService::publishSelfIdentity(QString masterPassword) {
    auto call = api().sharedVaultPublishSelfIdentity(masterPassword);
    co_await call;
}

QCoro::Task<void> FfiSharedVaultService::clearIdentityPin(QString accountId) {
    auto call = api().sharedVaultClearIdentityPin(accountId);
    co_await call;
}

// ---- watchtower

int32_t FfiWatchtowerService::tzOffsetMinutes(const QDateTime& now) {
    // offsetFromUtc() gives seconds, positive east of UTC: 19800 becomes 330, and -12600 becomes
    // -210.
    return now.offsetFromUtc() / 60;  // integer division truncates towards zero
}

WatchtowerReport FfiWatchtowerService::toReport(const bridge::WatchtowerReportDto& dto) {
    WatchtowerReport r;
    r.scannedAt = QDateTime::fromMSecsSinceEpoch(dto.scannedAt);
    r.score = static_cast<int>(dto.score);
    r.issueCount = static_cast<int>(dto.issues);
    // A later pair for the same kind replaces an earlier one.
    for (const auto& [code, count] : dto.counts)
        r.counts.insert(watchtowerFindingKindFromCode(code), static_cast<int>(count));
    for (const auto& f : dto.findings) {
        r.findings.push_back({f.itemId, watchtowerFindingKindFromCode(f.code),
                              watchtowerSeverityFromText(f.severity), f.title, f.detail});
    }
    r.breachCheckIncomplete = dto.breachCheckIncomplete;
    return r;
}

QCoro::Task<WatchtowerReport> FfiWatchtowerService::scan(bool checkBreaches) {
    const int32_t tz = tzOffsetMinutes(_clock->now());
    if (!checkBreaches && _scans) {
        // Always a scan of its own, which the vault service may join.
        auto call = _scans->scan(tz);
        co_return toReport(co_await call);
    }
    // WatchtowerScans asks without the breach check, so a scan that wants it goes straight to the
    // core, as does any scan when no shared scans were given.
    auto call = api().watchtowerWatchtowerScan(checkBreaches, tz);
    co_return toReport(co_await call);
}

// ---- shared scans

struct WatchtowerScans::Scan {
    quint64 number = 0;
    int32_t tz = 0;
    bool answered = false;
    std::optional<bridge::WatchtowerReportDto> report;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> joined;
};

namespace {

// Holds bare pointers into a Scan, so the coroutine awaiting it must also hold the Scan. Once
// answered is true it does not suspend, as a handle added after the list was emptied would not be
// resumed. There is no lock: scans and their joiners must run on one thread.
struct JoinScan {
    bool* answered;
    std::vector<std::coroutine_handle<>>* joined;
    bool await_ready() const noexcept { return *answered; }
    void await_suspend(std::coroutine_handle<> h) { joined->push_back(h); }
    void await_resume() const noexcept {}
};

}  // namespace

// Ends in one of three ways: the last answer, the scan on its way, or a new scan. With _started at
// 4, mark() gives 4; scan 5 then passes the test 5 > 4, while scan 4 does not, as it may have
// missed what the caller has since seen.
QCoro::Task<bridge::WatchtowerReportDto> WatchtowerScans::scan(
    int32_t tzOffsetMinutes, std::optional<quint64> startedAfter) {
    // Answered already (the caller waited for the window's paint, a fast scan did not).
    if (startedAfter && !_onItsWay && _lastAnswered && _lastAnswered->number > *startedAfter &&
        _lastAnswered->tz == tzOffsetMinutes) {
        bridge::WatchtowerReportDto report = *_lastAnswered->report;
        co_return report;
    }
    if (startedAfter && _onItsWay && _onItsWay->number > *startedAfter &&
        _onItsWay->tz == tzOffsetMinutes) {
        // Held here because join points into the scan, and _onItsWay may be reset or replaced
        // during the wait.
        const std::shared_ptr<Scan> scan = _onItsWay;
        // A named awaiter: g++ 12 destroys a temporary one twice.
        JoinScan join{&scan->answered, &scan->joined};
        co_await join;
        if (scan->error)
            std::rethrow_exception(scan->error);
        // A copy of its own: a Task moves from what co_return names when it is not const.
        bridge::WatchtowerReportDto report = *scan->report;
        co_return report;
    }
    // Kept while the core works: the scan's callers may all be gone when it answers.
    const auto self = shared_from_this();
    auto scan = std::make_shared<Scan>();
    scan->number = ++_started;
    scan->tz = tzOffsetMinutes;
    // Set before the wait so that callers arriving meanwhile can join. It may push out an older
    // scan still running, which its own callers keep alive.
    _onItsWay = scan;
    try {
        auto call = _bridge.api().watchtowerWatchtowerScan(false, tzOffsetMinutes);
        scan->report = co_await call;
    } catch (...) {
        // Kept for later: letting it fly here would skip the steps below and leave the joined
        // callers waiting.
        scan->error = std::current_exception();
    }
    // Only the latest scan may change the shared state. If scan 2 starts while scan 1 runs, scan 1
    // finds another scan or none here, so it can neither hide scan 2 nor replace its newer answer.
    if (_onItsWay == scan) {
        _onItsWay.reset();
        // An error also drops the older answer, so that one is not handed out any more.
        _lastAnswered = scan->error ? nullptr : scan;
    }
    scan->answered = true;
    // Resumed from the event loop, after this caller has its answer.
    for (const std::coroutine_handle<> h : std::exchange(scan->joined, {}))
        QTimer::singleShot(0, [h, scan] { h.resume(); });
    if (scan->error)
        std::rethrow_exception(scan->error);
    // Copied, not moved: joined callers have yet to read the report, and _lastAnswered may hand it
    // out again.
    bridge::WatchtowerReportDto report = *scan->report;
    co_return report;
}

// ---- imports

QCoro::Task<ImportOutcome> FfiImportService::import1Pux(QByteArray bytes) {
    auto call = api().vaultImport1PuxBundle(bytes);
    co_return outcomeOf(co_await call);
}

// Like the other imports that take a QString, this needs the file already read and decoded by the
// caller; only the 1Pux and KDBX imports take raw bytes.
QCoro::Task<ImportOutcome> FfiImportService::import1Pif(QString text) {
    auto call = api().vaultImport1PifText(text);
    co_return outcomeOf(co_await call);
}

QCoro::Task<ImportOutcome> FfiImportService::importBitwardenJson(QString text) {
    auto call = api().vaultImportBitwardenJson(text);
    co_return outcomeOf(co_await call);
}

QCoro::Task<ImportOutcome> FfiImportService::importKdbx(QByteArray database,
                                                        std::optional<QByteArray> keyFile,
                                                        QString password) {
    // The core call takes the password before the key file, the reverse of this method's order.
    // Without a key file the empty optional is passed on.
    auto call = api().vaultImportKdbxDatabase(database, password, keyFile);
    co_return outcomeOf(co_await call);
}

QCoro::Task<ImportOutcome> FfiImportService::importLastPassCsv(QString text) {
    auto call = api().vaultImportLastpassCsv(text);
    co_return outcomeOf(co_await call);
}

QCoro::Task<ImportOutcome> FfiImportService::importCredentialExchange(QString json) {
    auto call = api().vaultImportCredentialExchangeJson(json);
    co_return outcomeOf(co_await call);
}

// ---- item sharing

QCoro::Task<ShareEnvelopeOutcome> FfiItemShareService::createEnvelope(QString itemId,
                                                                      quint64 ttlSeconds) {
    // The lifetime goes to the core unchanged, zero included. Envelope and key come back as
    // separate fields, and the open and import calls take both.
    auto call = api().vaultCreateShareEnvelope(itemId, ttlSeconds);
    const bridge::ShareEnvelopeDto dto = co_await call;
    co_return ShareEnvelopeOutcome{dto.envelope, dto.key};
}

QCoro::Task<QString> FfiItemShareService::openEnvelope(QString envelope, QString key) {
    auto call = api().vaultOpenShareEnvelope(envelope, key);
    QString json = co_await call;
    co_return json;
}

QCoro::Task<QString> FfiItemShareService::importToVault(QString envelope, QString key) {
    auto call = api().vaultImportShareEnvelopeToVault(envelope, key);
    QString id = co_await call;
    co_return id;
}

// ---- a costly key derivation

QCoro::Task<void> FfiKeyDerivationService::allow(QString ticket) {
    // No state is kept here: the ticket alone tells the core which derivation is meant, so
    // allow(), elapsedMs() and cancel() must be given the same one.
    auto call = api().cryptoAllowCostlyDerivation(ticket);
    co_await call;
}

QCoro::Task<quint64> FfiKeyDerivationService::elapsedMs(QString ticket) {
    auto call = api().cryptoCostlyDerivationElapsed(ticket);
    const uint64_t elapsed = co_await call;
    co_return elapsed;
}

QCoro::Task<void> FfiKeyDerivationService::cancel(QString ticket) {
    auto call = api().cryptoCancelCostlyDerivation(ticket);
    co_await call;
}

// ---- one-time codes, the fill hand-off, the generator

QCoro::Task<TotpResult> FfiTotpService::generate(QString secret) {
    auto call = api().totpGenerateTotp(secret);
    const bridge::TotpCode code = co_await call;
    // The seconds remaining are a snapshot and do not count down by themselves: with a period of
    // 30, a value of 12 means 18 seconds had passed.
    co_return TotpResult{code.code, static_cast<int>(code.secondsRemaining),
                         static_cast<int>(code.period)};
}

QCoro::Task<std::optional<QString>> FfiAutofillBridgeService::activeTabOrigin(
    std::optional<QString> browser) {
    auto call = api().nativeRequestActiveTabOrigin(browser);
    std::optional<QString> origin = co_await call;
    co_return origin;
}

QCoro::Task<std::optional<QString>> FfiAutofillBridgeService::enqueueAutofill(
    QString itemId, QString origin, std::optional<QString> field) {
    auto call = api().nativeEnqueueAutofill(itemId, origin, field);
    // The core's answer is a plain string, so the optional returned here is always filled; an
    // empty answer arrives as an empty string, not as nullopt.
    QString answer = co_await call;
    co_return answer;
}

QCoro::Task<GeneratedPassword> FfiPasswordGeneratorService::generate(PasswordGenOptions o) {
    // A negative length is raised to 0 before the cast, since -1 as uint32_t would ask for
    // 4294967295 characters. A length of 0 is passed on for the core to judge.
    const bridge::PasswordGeneratorOptions options{
        .length = static_cast<uint32_t>(std::max(0, o.length)),
        .lower = o.lower,
        .upper = o.upper,
        .digits = o.digits,
        .symbols = o.symbols,
        .avoidAmbiguous = o.avoidAmbiguous,
        .customCharset = o.customSymbols};
    auto call = api().cryptoGeneratePassword(options);
    co_return generatedOf(co_await call);
}

QCoro::Task<GeneratedPassword> FfiPasswordGeneratorService::generatePassphrase(
    PassphraseGenOptions o) {
    // The word count gets the same guard: -3 becomes 0 instead of a huge unsigned number.
    const bridge::PassphraseOptions options{.words = static_cast<uint32_t>(std::max(0, o.words)),
                                            .separator = o.separator,
                                            .capitalize = o.capitalize,
                                            .includeNumber = o.includeNumber};
    auto call = api().cryptoGeneratePassphrase(options);
    co_return generatedOf(co_await call);
}

QCoro::Task<int> FfiPasswordGeneratorService::evaluateScore(QString password) {
    auto call = api().cryptoEvaluatePassword(password);
    const bridge::PasswordStrengthResult result = co_await call;
    // Callers can rely on 0 to 4 whatever the core returns: a 7 would come back as 4.
    co_return std::clamp(static_cast<int>(result.score), 0, 4);
}

}  // namespace tessaro
