/*
 * Checks how sync and watchtower results are turned into what a user is told. A SyncStatus, built
 * healthy and then altered row by row, goes through syncStateOf and isFailing, which answer
 * separate questions: the badge can ask for attention while nothing counts as failing. The
 * remaining tests feed plain text, codes and times to small classifiers and pin their fallbacks.
 * Times come from local() or are passed in as "now", so no result depends on the clock.
 */
#include <gtest/gtest.h>

#include "app_core/models/sync_models.h"
#include "app_core/models/tests/local_zone.h"
#include "app_core/models/watchtower_models.h"

using namespace tessaro;
using tessaro::tests::local;

namespace {

// The healthy baseline: its success at noon on 1 May 2024 is the moment that the error times in
// the rows below fall before or after. Passing std::nullopt gives a set-up sync that has never
// succeeded.
SyncStatus configured(std::optional<QDateTime> success = local(2024, 5, 1, 12)) {
    SyncStatus s;
    s.configured = true;
    s.provider = "webdav";
    s.lastSuccessAt = success;
    return s;
}

TEST(SyncStatusTest, FailingAndBadgeState) {
    // Takes the status by value, so each row edits its own copy, and returns an optional so that
    // the result fits Case::status beside the std::nullopt row.
    auto with = [](SyncStatus s, auto&& change) {
        change(s);
        return std::optional<SyncStatus>(s);
    };
    // The badge depends on the status and the running flag together, while failing is read from
    // the status alone. The second row sets syncing on an unconfigured status and still wants
    // localOnly, so configuration is decided before activity.
    struct Case {
        const char* what;
        std::optional<SyncStatus> status;
        bool syncing;
        SyncState want;
        bool failing;
    } cases[] = {
        {"no status", std::nullopt, false, SyncState::localOnly, false},
        {"not configured", SyncStatus{}, true, SyncState::localOnly, false},
        {"syncing", configured(), true, SyncState::syncing, false},
        {"healthy", configured(), false, SyncState::synced, false},
        {"never succeeded", configured(std::nullopt), false, SyncState::error, false},
        {"error, never succeeded",
         with(configured(std::nullopt), [](SyncStatus& s) { s.lastError = "io"; }), false,
         SyncState::error, true},
        {"error before the last success",
         with(configured(),
              [](SyncStatus& s) {
                  s.lastError = "io";
                  // 1 April lies before the success of 1 May, so the error is already overcome:
                  // the badge is synced and isFailing is false although lastError is still filled.
                  s.lastErrorAt = local(2024, 4, 1);
              }),
         false, SyncState::synced, false},
        {"error after the last success",
         with(configured(),
              [](SyncStatus& s) {
                  s.lastError = "io";
                  // 2 May is later than the success of 1 May, so the same error text now counts as
                  // current.
                  s.lastErrorAt = local(2024, 5, 2);
              }),
         false, SyncState::error, true},
        {"LAN peer offline after a success",
         with(configured(),
              [](SyncStatus& s) {
                  // With the lan provider and an earlier success, an unavailable peer softens the
                  // badge from error to attention, but isFailing stays true. The next row removes
                  // the success and the badge is error again.
                  s.provider = "lan";
                  s.lastError = "lan: backend unavailable";
                  s.lastErrorAt = local(2024, 5, 2);
              }),
         false, SyncState::attention, true},
        {"LAN peer offline, never succeeded",
         with(configured(std::nullopt),
              [](SyncStatus& s) {
                  s.provider = "lan";
                  // No lastErrorAt is set here: with no success to compare against, an undated
                  // error still counts as failing.
                  s.lastError = "backend unavailable";
              }),
         false, SyncState::error, true},
        {"foreign vault",
         with(configured(std::nullopt),
              [](SyncStatus& s) { s.lastError = "FfiError.foreignVault()"; }),
         false, SyncState::attention, true},
        {"re-keyed vault",
         with(configured(),
              [](SyncStatus& s) {
                  s.lastError = "sync: vault_rekeyed";
                  // The error is newer than the last success, yet the badge is attention rather
                  // than error, because the text names a re-keyed vault.
                  s.lastErrorAt = local(2024, 5, 3);
              }),
         false, SyncState::attention, true},
        {"pending conflicts", with(configured(), [](SyncStatus& s) { s.pendingCount = 2; }), false,
         SyncState::attention, false},
        {"a classified warning",
         with(configured(),
              [](SyncStatus& s) {
                  // One classified line among the warnings is enough for attention. "upload x
                  // failed" has the lower-case prefix, whereas "Upload skipped" in the next row
                  // does not and leaves the badge at synced.
                  s.warnings = {"note", "upload x failed"};
              }),
         false, SyncState::attention, false},
        {"only informational warnings",
         with(configured(), [](SyncStatus& s) { s.warnings = {"Upload skipped"}; }), false,
         SyncState::synced, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncStateOf(c.status, c.syncing), c.want) << c.what;
        // The first row has no status, so there is no object to ask and its failing value goes
        // unused.
        if (c.status) {
            EXPECT_EQ(c.status->isFailing(), c.failing) << c.what;
        }
    }
}

// Prefixes are case-sensitive and need the text that follows: "upload abc: timeout" is classified,
// but "Upload abc" and a bare "upload" are not. Unclassified lines give no kind at all instead of
// a default one.
TEST(SyncStatusTest, WarningClassification) {
    struct Case {
        QString line;
        std::optional<SyncWarningKind> want;
    } cases[] = {
        {"upload abc: timeout", SyncWarningKind::notUploaded},
        {"incomplete: 3 items", SyncWarningKind::notUploaded},
        {"Upload abc", std::nullopt},
        {"upload", std::nullopt},
        {"download x", SyncWarningKind::notDownloaded},
        {"fetch deleted y", SyncWarningKind::notDownloaded},
        {"apply remote delete z", SyncWarningKind::notDownloaded},
        {"purge local q", SyncWarningKind::notDownloaded},
        {"preserve r", SyncWarningKind::notDownloaded},
        {"remote manifest changed concurrently; retry later", SyncWarningKind::deferred},
        {"upload 远端文件夹无法自动创建", SyncWarningKind::remoteFolderMissing},  // checked first
        {"synced 3 items", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(syncWarningKind(c.line), c.want) << c.line.toStdString();
}

TEST(SyncStatusTest, ErrorsToldByTheirText) {
    EXPECT_TRUE(isForeignVaultError(QString("FfiError.foreignVault()")));
    EXPECT_TRUE(isForeignVaultError(QString("ForeignVault detected")));
    EXPECT_TRUE(isForeignVaultError(QString("this is another account's vault")));
    // A null exception_ptr must answer false; rethrowing one to read its text would be undefined
    // behaviour.
    EXPECT_FALSE(isForeignVaultError(std::exception_ptr()));
    // The exception overload goes by the message, so a std::runtime_error carrying the marker is
    // recognised without a dedicated type.
    EXPECT_TRUE(isVaultRekeyedError(
        std::make_exception_ptr(std::runtime_error("vault_rekeyed: join again"))));
    // The marker needs its underscore; the same words with a space do not match.
    EXPECT_FALSE(isVaultRekeyedError(QString("vault rekeyed")));
}

TEST(SyncStatusTest, TimeSinceTheLastSuccess) {
    const QDateTime now = local(2024, 5, 1, 12);
    EXPECT_FALSE(sinceLastSuccess(std::nullopt, now).has_value());
    EXPECT_FALSE(sinceLastSuccess(configured(std::nullopt), now).has_value());
    // 11:00 to 12:00 is one hour, 3,600,000 ms.
    EXPECT_EQ(sinceLastSuccess(configured(local(2024, 5, 1, 11)), now),
              std::chrono::milliseconds(3'600'000));
    // A success at 13:00 lies an hour after "now"; the result is held at zero, so callers never
    // get a negative duration here.
    EXPECT_EQ(sinceLastSuccess(configured(local(2024, 5, 1, 13)), now),
              std::chrono::milliseconds(0));  // skew
}

TEST(SyncRunResultTest, Elapsed) {
    SyncRunResult r;
    r.startedAt = local(2024, 1, 1, 10);
    r.finishedAt = local(2024, 1, 1, 10, 0, 2, 500);
    EXPECT_EQ(r.elapsed(), std::chrono::milliseconds(2500));
}

TEST(WatchtowerTest, FindingKindsByCode) {
    const std::pair<const char*, WatchtowerFindingKind> table[] = {
        {"weak_password", WatchtowerFindingKind::weakPassword},
        {"reused_password", WatchtowerFindingKind::reusedPassword},
        {"pwned_password", WatchtowerFindingKind::pwnedPassword},
        {"insecure_website", WatchtowerFindingKind::insecureWebsite},
        {"missing_totp", WatchtowerFindingKind::missingTotp},
        {"expiring_soon", WatchtowerFindingKind::expiringSoon},
        {"old_password", WatchtowerFindingKind::oldPassword},
        {"unknown", WatchtowerFindingKind::unknown},
    };
    // Both directions share one table, so a code that is changed on one side only fails here.
    for (const auto& [code, kind] : table) {
        EXPECT_EQ(watchtowerFindingKindFromCode(code), kind);
        EXPECT_EQ(watchtowerFindingCode(kind), code);
    }
    // Codes match exactly: a hyphen or a capital letter falls back to unknown instead of being
    // normalised.
    EXPECT_EQ(watchtowerFindingKindFromCode("weak-password"), WatchtowerFindingKind::unknown);
    EXPECT_EQ(watchtowerFindingKindFromCode("Weak_Password"), WatchtowerFindingKind::unknown);
}

TEST(WatchtowerTest, SeverityReportAndExpiredFindings) {
    EXPECT_EQ(watchtowerSeverityFromText("critical"), WatchtowerSeverity::critical);
    EXPECT_EQ(watchtowerSeverityFromText("warning"), WatchtowerSeverity::warning);
    // Severity text is case-sensitive too, and what is not recognised becomes info, the mildest
    // reading.
    EXPECT_EQ(watchtowerSeverityFromText("Critical"), WatchtowerSeverity::info);
    EXPECT_EQ(watchtowerSeverityFromText(""), WatchtowerSeverity::info);

    const WatchtowerReport empty = WatchtowerReport::empty();
    EXPECT_EQ(empty.scannedAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(empty.score, 100);
    EXPECT_EQ(empty.issueCount, 0);
    // A kind missing from counts reads as 0, so callers need not check for the key first.
    EXPECT_EQ(empty.countOf(WatchtowerFindingKind::oldPassword), 0);
    WatchtowerReport r = empty;
    r.counts[WatchtowerFindingKind::weakPassword] = 4;
    EXPECT_EQ(r.countOf(WatchtowerFindingKind::weakPassword), 4);

    // Expiry is read from the title together with the kind; the finding has no date to consult.
    WatchtowerFinding f{
        "i", WatchtowerFindingKind::expiringSoon, WatchtowerSeverity::critical, "护照已过期", {}};
    EXPECT_TRUE(f.isExpired());
    // This title also ends in the word for expiring, but announces it for 10 days ahead, so
    // matching on that word alone would be wrong.
    f.title = "护照将在 10 天后过期";
    EXPECT_FALSE(f.isExpired());
    // The wording says expired, but the kind is oldPassword, so the text alone does not decide.
    f = {"i", WatchtowerFindingKind::oldPassword, WatchtowerSeverity::info, "已过期", {}};
    EXPECT_FALSE(f.isExpired());
}

}  // namespace
