// The small core-backed services against the real core: imports, item sharing, shared vaults,
// the security scan, one-time codes, the fill hand-off and the generator.

#include "apps/tessaro/services/ffi_core_services.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/services/item_mapping.h"
#include "testing/real_core/core_fixture.h"

namespace {

using namespace tessaro;
using bridge::FfiError;
using services_test::awaitTask;
using services_test::ffiErrorOf;
using services_test::kMasterPassword;
using Variant = FfiError::Variant;

// The macro must be a string literal, since it is joined to "/" at compile time. A missing file
// marks the test failed but does not stop it: the caller then gets an empty array.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(TESSARO_IMPORT_FIXTURES "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

class CoreServicesCore : public services_test::CoreTest {
protected:
    // Stores a login through the app's own mapping and returns the id the core gave it, not
    // "draft".
    QString seedLogin(QString title, QString password, QString url) {
        VaultItem i{.id = "draft",
                    .kind = ItemKind::login,
                    .title = title,
                    .username = "ann",
                    .password = password,
                    .urls = {url}};
        return awaitTask(vault::createItem(mapping::itemToInput(i), std::nullopt)).id;
    }
    int liveItems() { return static_cast<int>(awaitTask(vault::listItems()).size()); }
};

TEST_F(CoreServicesCore, ImportsReportWhatTheyStoredAndRefuseWhatTheyCannotRead) {
    FfiImportService imports(bridge());
    const ImportOutcome bitwarden =
        awaitTask(imports.importBitwardenJson(QString::fromUtf8(fixture("bitwarden.json"))));
    EXPECT_EQ(bitwarden.imported, 5);
    EXPECT_EQ(bitwarden.skipped, 2);
    EXPECT_EQ(bitwarden.warnings.size(), 2);
    // One header row and one data row: one item, nothing skipped, no warnings.
    const ImportOutcome lastpass = awaitTask(
        imports.importLastPassCsv("url,username,password,name\nhttps://a.example,ann,pw,A\n"));
    EXPECT_EQ(lastpass, (ImportOutcome{1, 0, {}}));
    const ImportOutcome keepass = awaitTask(
        imports.importKdbx(fixture("kdbx3_aeskdf_aes.kdbx"), std::nullopt, "correct horse"));
    EXPECT_GT(keepass.imported, 0);
    const ImportOutcome exchange = awaitTask(
        imports.importCredentialExchange(QString::fromUtf8(fixture("credential_exchange.json"))));
    EXPECT_EQ(exchange.imported, 3);
    // The vault started empty, so the sum shows that the reported numbers are the items really
    // stored: with n from the KDBX file, 5 + 1 + n + 3. Skipped entries do not count.
    EXPECT_EQ(liveItems(), 5 + 1 + keepass.imported + 3);

    // Taken after the good imports; the four refused ones that follow must leave the number
    // unchanged.
    const int before = liveItems();
    EXPECT_EQ(
        ffiErrorOf(imports.importKdbx(fixture("kdbx3_aeskdf_aes.kdbx"), std::nullopt, "wrong"))
            .variant(),
        Variant::invalidCredentials);
    EXPECT_EQ(ffiErrorOf(imports.importBitwardenJson("not json")).variant(), Variant::invalidInput);
    EXPECT_EQ(ffiErrorOf(imports.import1Pif("url,username\n")).variant(), Variant::invalidInput);
    // A broken container is corrupted, while text of the wrong format above is invalidInput.
    EXPECT_EQ(ffiErrorOf(imports.import1Pux("not a zip")).variant(), Variant::corrupted);
    EXPECT_EQ(liveItems(), before);
    account().lockVault();
    // A header without rows would have nothing to store, yet the locked vault is still reported.
    EXPECT_EQ(ffiErrorOf(imports.importLastPassCsv("url,username,password,name\n")).variant(),
              Variant::notUnlocked);
}

TEST_F(CoreServicesCore, AnEnvelopeOpensWithItsKeyOnlyAndImportsAsANewItem) {
    FfiItemShareService share(bridge());
    const QString id = seedLogin("Shared", "pw-shared-1", "https://shared.example");
    const ShareEnvelopeOutcome out = awaitTask(share.createEnvelope(id, 604800));
    EXPECT_FALSE(out.envelope.isEmpty());
    EXPECT_FALSE(out.key.isEmpty());

    const QJsonObject opened =
        QJsonDocument::fromJson(awaitTask(share.openEnvelope(out.envelope, out.key)).toUtf8())
            .object();
    EXPECT_EQ(opened.value("title").toString(), "Shared");
    // The key of another envelope, and a text that is no key at all.
    const ShareEnvelopeOutcome other = awaitTask(share.createEnvelope(id, 900));
    // A well-formed key that does not fit gives invalidCredentials; text that cannot be a key
    // gives invalidInput, so a caller can tell the two apart.
    EXPECT_EQ(ffiErrorOf(share.openEnvelope(out.envelope, other.key)).variant(),
              Variant::invalidCredentials);
    EXPECT_EQ(ffiErrorOf(share.openEnvelope(out.envelope, "not a key")).variant(),
              Variant::invalidInput);

    // Imported into the vault that still holds the original, so the copy needs an id of its own.
    const QString imported = awaitTask(share.importToVault(out.envelope, out.key));
    EXPECT_NE(imported, id);
    EXPECT_EQ(awaitTask(vault::getItem(imported, std::nullopt)).summary.title, "Shared");
    EXPECT_EQ(ffiErrorOf(share.createEnvelope("no-such-item", 900)).variant(), Variant::notFound);
}

TEST_F(CoreServicesCore, SharingIsOffUntilEnabledAndVaultsNeedTheIdentity) {
    FfiSharedVaultService shared(bridge());
    EXPECT_FALSE(awaitTask(shared.getSelfIdentity("")).has_value());
    EXPECT_TRUE(awaitTask(shared.listMySharedVaults()).isEmpty());
    // Checked before the real call, so a wrong password is shown to be refused while sharing is
    // still off.
    EXPECT_EQ(ffiErrorOf(shared.enableSharing("ann@example.com", "wrong", std::nullopt)).variant(),
              Variant::invalidCredentials);

    const SharedIdentity me =
        awaitTask(shared.enableSharing("ann@example.com", kMasterPassword, QStringLiteral("Ann")));
    EXPECT_EQ(me.accountId, "ann@example.com");
    EXPECT_EQ(me.displayName, "Ann");
    EXPECT_FALSE(me.fingerprint.isEmpty());
    EXPECT_EQ(awaitTask(shared.getSelfIdentity(""))->fingerprint, me.fingerprint);

    const SharedVaultSummary team =
        awaitTask(shared.createSharedVault("ann@example.com", kMasterPassword, "Team"));
    EXPECT_EQ(team.name, "Team");
    EXPECT_EQ(team.role, "owner");
    EXPECT_EQ(awaitTask(shared.listMySharedVaults()), QList<SharedVaultSummary>{team});
    const auto members = awaitTask(shared.listSharedMembers(team.id));
    ASSERT_EQ(members.size(), 1);
    // The creator is the sole member, as owner, under the fingerprint of the identity made above.
    EXPECT_EQ(members[0], (SharedMember{"ann@example.com", "owner", me.fingerprint}));

    // Nobody else has published an identity where this account could fetch it.
    EXPECT_NE(ffiErrorOf(shared.fetchRemoteIdentity("bob@example.com")).variant(),
              Variant::internal);
    const SharedIdentity rotated = awaitTask(shared.rotateSelfIdentity(kMasterPassword));
    // Rotation makes a new identity, so the fingerprint must change with it.
    EXPECT_NE(rotated.fingerprint, me.fingerprint);
}

TEST_F(CoreServicesCore, TheScanReportsFindingsByKindAndSeverity) {
    // Both logins share one short password, so each counts as weak and as reused, 2 and 2; only
    // this one has an http address, hence a single insecureWebsite.
    const QString a = seedLogin("Mail", "hunter2", "http://mail.example");
    seedLogin("Chat", "hunter2", "https://chat.example");
    FfiWatchtowerService watchtower(bridge());
    const WatchtowerReport report = awaitTask(watchtower.scan(false));
    EXPECT_LT(report.score, 100);
    EXPECT_EQ(report.countOf(WatchtowerFindingKind::weakPassword), 2);
    EXPECT_EQ(report.countOf(WatchtowerFindingKind::reusedPassword), 2);
    EXPECT_EQ(report.countOf(WatchtowerFindingKind::insecureWebsite), 1);
    EXPECT_EQ(report.issueCount, report.findings.size());
    EXPECT_FALSE(report.breachCheckIncomplete);
    // The counts and the findings are separate lists in the report, so a count of 1 does not prove
    // that a finding is there; the flag does, and shows that the checks in the loop ran.
    bool insecure = false;
    for (const auto& f : report.findings) {
        if (f.kind == WatchtowerFindingKind::insecureWebsite) {
            insecure = true;
            EXPECT_EQ(f.itemId, a);
            EXPECT_EQ(f.severity, WatchtowerSeverity::warning);
        }
    }
    EXPECT_TRUE(insecure);
}

// An item's detail says "Password strength is weak" from the scan's weak finding and shows the
// meter's label for evaluateScore beside it: for every password the scan finds weak exactly
// what the meter rates "Very weak" (0) or "Weak" (1), never "Fair" or better.
TEST_F(CoreServicesCore, TheScanFindsWeakExactlyWhatTheMeterRatesWeak) {
    // The second and third differ by one character, 11 against 12, and so sit on either side of
    // the length rule. The last is 11 characters but 33 bytes in UTF-8, so a limit applied to
    // bytes would miss it.
    const QString passwords[] = {
        "hunter2",
        "xK9#mP2$vL5",
        "xK9#mP2$vL5@",
        "db-password-123456",
        "server-password-1",
        "Tr0ub4dor&3-horse",
        "wifi-password-long",
        "Summer2024!Summer",
        "vQ8#tz!Lm2@xR9pW&k4e",
        QString::fromUtf8("密码密码密码密码密码密"),
    };
    // Keyed by item id, because findings name items and not passwords.
    QMap<QString, QString> byId;
    int n = 0;
    for (const QString& password : passwords) {
        ++n;
        const QString id = seedLogin(QStringLiteral("Site %1").arg(n), password,
                                     QStringLiteral("https://s%1.example").arg(n));
        byId[id] = password;
    }
    FfiWatchtowerService watchtower(bridge());
    const WatchtowerReport report = awaitTask(watchtower.scan(false));
    QSet<QString> weak;
    for (const auto& f : report.findings) {
        if (f.kind == WatchtowerFindingKind::weakPassword)
            weak.insert(f.itemId);
    }
    FfiPasswordGeneratorService generator(bridge());
    QSet<int> scores;
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        const int score = awaitTask(generator.evaluateScore(it.value()));
        scores.insert(score);
        // Holds both ways: a score of 0 or 1 needs a finding, and a score of 2 or more forbids
        // one.
        EXPECT_EQ(weak.contains(it.key()), score <= 1)
            << it.value().toStdString() << " scored " << score;
        // The list's own rule (weak under 12 characters) says no less than the rating.
        if (it.value().size() < 12) {
            EXPECT_LE(score, 1) << it.value().toStdString();
        }
    }
    // Without scores on both sides of the border the loop could pass by comparing only one case.
    EXPECT_TRUE(scores.contains(2)) << "no password rated Fair";
    EXPECT_TRUE(scores.contains(0) || scores.contains(1));
}

TEST(WatchtowerService, ReportsAndOffsetsAreCopiedAsTheCoreSaysThem) {
    const QDateTime at(QDate(2026, 1, 1), QTime(12, 0));
    // Seconds become minutes: -19800 / 60 = -330, west of UTC being negative.
    EXPECT_EQ(FfiWatchtowerService::tzOffsetMinutes(
                  QDateTime(at.date(), at.time(), Qt::OffsetFromUTC, -19800)),
              -330);
    EXPECT_EQ(FfiWatchtowerService::tzOffsetMinutes(
                  QDateTime(at.date(), at.time(), Qt::OffsetFromUTC, 28800)),
              480);
    // -19830 / 60 is -330.5; the half minute is cut off towards zero, where rounding down would
    // give -331.
    EXPECT_EQ(FfiWatchtowerService::tzOffsetMinutes(
                  QDateTime(at.date(), at.time(), Qt::OffsetFromUTC, -19830)),
              -330);

    // Holds a repeated count, names the app does not know and an unknown severity, to show how
    // toReport treats each.
    const bridge::WatchtowerReportDto dto{
        .scannedAt = 1'700'000'000'000,
        .score = 61,
        .issues = 2,
        .counts = {{"weak_password", 1}, {"shiny_new", 4}, {"weak_password", 3}},
        .findings = {{"i1", "weak_password", "critical", "weak", std::nullopt},
                     {"i2", "made_up", "urgent", "?", QStringLiteral("d")}},
        .breachCheckIncomplete = true};
    const WatchtowerReport r = FfiWatchtowerService::toReport(dto);
    EXPECT_EQ(r.scannedAt.toMSecsSinceEpoch(), 1'700'000'000'000);
    EXPECT_EQ(r.score, 61);
    EXPECT_EQ(r.issueCount, 2);
    // The later entry for a repeated name replaces the earlier one: 3, not 1 + 3 = 4.
    EXPECT_EQ(r.countOf(WatchtowerFindingKind::weakPassword), 3);
    // "shiny_new" is not dropped: its 4 is kept under unknown.
    EXPECT_EQ(r.countOf(WatchtowerFindingKind::unknown), 4);
    ASSERT_EQ(r.findings.size(), 2);
    EXPECT_EQ(r.findings[0].severity, WatchtowerSeverity::critical);
    EXPECT_EQ(r.findings[1].kind, WatchtowerFindingKind::unknown);
    // An unknown severity falls to info, and the finding itself is kept.
    EXPECT_EQ(r.findings[1].severity, WatchtowerSeverity::info);
    EXPECT_EQ(r.findings[1].detail, "d");
    EXPECT_TRUE(r.breachCheckIncomplete);
}

TEST_F(CoreServicesCore, CodesPasswordsScoresAndTheFillHandOff) {
    FfiTotpService totp(bridge());
    const TotpResult code = awaitTask(totp.generate("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(code.code.size(), 6);
    EXPECT_EQ(code.period, 30);
    // A code made at the start of a step has 30 seconds left and one in its last second has 1, so
    // 0 is out of range.
    EXPECT_TRUE(code.secondsRemaining >= 1 && code.secondsRemaining <= 30);
    EXPECT_EQ(ffiErrorOf(totp.generate("not base32 !")).variant(), Variant::invalidInput);

    FfiPasswordGeneratorService generator(bridge());
    const GeneratedPassword password = awaitTask(generator.generate());
    EXPECT_EQ(password.value.size(), 20);
    EXPECT_EQ(password.score, 4);
    // Digits alone are left switched on, so the value must be a plain 6-digit number.
    const GeneratedPassword pin = awaitTask(generator.generate(
        {.length = 6, .lower = false, .upper = false, .digits = true, .symbols = false}));
    EXPECT_EQ(pin.value.size(), 6);
    for (QChar c : pin.value)
        EXPECT_TRUE(c.isDigit());
    // With all four character sets off there is nothing to draw from.
    EXPECT_EQ(ffiErrorOf(generator.generate(
                             {.lower = false, .upper = false, .digits = false, .symbols = false}))
                  .variant(),
              Variant::invalidInput);
    // A few words of the list hold a hyphen themselves ("t-shirt"): the separator is one that
    // no word holds, so the count is the words'.
    const GeneratedPassword phrase =
        awaitTask(generator.generatePassphrase({.words = 4, .separator = "_"}));
    // Four words have three gaps, so 3 separators.
    EXPECT_EQ(phrase.value.count('_'), 3);
    EXPECT_EQ(awaitTask(generator.evaluateScore("password")), 0);
    // Scoring the generated text again must agree with the score that came with it.
    EXPECT_EQ(awaitTask(generator.evaluateScore(password.value)), 4);

    FfiAutofillBridgeService autofill(bridge());
    // No browser extension answers here.
    EXPECT_FALSE(awaitTask(autofill.activeTabOrigin(QStringLiteral("chrome"))).has_value());
    const QString id = seedLogin("Site", "pw-site", "https://site.example");
    // The item exists but the origin is malformed; the call must fail with some kind other than
    // internal.
    EXPECT_NE(ffiErrorOf(autofill.enqueueAutofill(id, "notanorigin", std::nullopt)).variant(),
              Variant::internal);
}

}  // namespace
