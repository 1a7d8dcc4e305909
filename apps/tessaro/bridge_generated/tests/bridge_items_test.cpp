// The vault item, watchtower and AI access calls through the bridge, against
// the real core linked into this program, over a fresh data folder.
// The account is made through the core's own API in the same process.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <set>

#include "apps/tessaro/bridge_generated/api/ai_access.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/bridge_generated/api/watchtower.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/http_server/local_http_server.h"
#include "testing/real_core/program_core.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/items.h"
#include "vault_core/items/stored_item.h"
#include "vault_core/store/database.h"
#include "vault_core/watchtower/breach_lookup.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::failureOf;
using Variant = FfiError::Variant;

// Null until SetUpTestSuite fills it, which happens before the core is first reached, so the core
// finds its data folder already named in the environment.
testkit::TempDir* dataDir = nullptr;
// One bridge serves the whole suite. SetUpTestSuite creates it, each test enters a scope on it
// through _scope, and TearDownTestSuite deletes it.
VeltoBridge* theBridge = nullptr;

// 24 * 60 * 60 * 1000. The 64-bit type matters: the 40 days used below are 3,456,000,000 ms, more
// than a 32-bit int can hold.
constexpr int64_t kDayMs = 86'400'000;

// The error a call ends with; a test failure when it succeeds or fails otherwise.
template <class T>
FfiError errorOf(QCoro::Task<T> task) {
    // The task is consumed here, so the caller can't await it again. What comes back is the
    // exception the call ended with, or null when it succeeded.
    const auto failure = failureOf(std::move(task));
    try {
        // A null failure must not reach rethrow_exception, which requires a real exception. It
        // skips the throw and ends at the "call succeeded" failure at the bottom.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FfiError& e) {
        return e;
    } catch (const std::exception& e) {
        // ADD_FAILURE marks the test as failed and carries on. FAIL and the ASSERT macros return
        // without a value, so they would not compile in a function that has to return an FfiError.
        ADD_FAILURE() << "not an FfiError: " << e.what();
        return FfiError::internal("other failure");
    }
    ADD_FAILURE() << "the call succeeded";
    return FfiError::internal("no failure");
}

// Builds a complete login from a title alone. Other tests lean on the fixed parts: deep search
// looks for the word "drawer" from the notes and for "4th floor" from the custom field, and the
// watchtower scan relies on the password and address arguments to provoke one finding or another.
ItemInput login(QString title, QString password = "Correct-Horse-Battery-9",
                QString url = "https://example.com") {
    return {.title = std::move(title),
            .subtitle = "ann",
            .favorite = false,
            .tags = {"work"},
            .security = {},
            .body = ItemBodyDto::login({.username = "ann",
                                        .password = std::move(password),
                                        .urls = {{std::move(url), UrlMatchModeDto::baseDomain}},
                                        .totp = std::nullopt,
                                        .notes = "reset codes in the drawer"}),
            .customFields = {{"Desk", "4th floor", "text", 1}}};
}

// Works only for an item whose body is a login, since the result of as() is dereferenced
// unchecked. Use the reference while the detail is alive: with a temporary from run(), that means
// within the same expression.
const ItemBodyDto_Login& loginOf(const ItemDetail& d) {
    return *d.body.as<ItemBodyDto_Login>();
}

// Milliseconds since the Unix epoch, so it can be added to kDayMs and compared directly with the
// times in the item summaries.
int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The core and the bridge are shared by all tests of the suite, while the account is rebuilt
// before each one. A test may therefore count items and name version numbers outright, whatever
// ran before it.
class ItemsBridge : public ::testing::Test {
protected:
    // The order is fixed: folder, environment variables, core, bridge. The variables are set with
    // overwrite on, so values inherited from the shell can't point the tests at another folder.
    static void SetUpTestSuite() {
        dataDir = new testkit::TempDir;
        ::setenv("TESSARO_DATA_DIR", dataDir->path().c_str(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        // The program's core, over the folder above, before the bridge reaches for it.
        testkit::programCore();
        theBridge = new VeltoBridge;
        // The bridge is bound to the core inside this very process. That is why a test can change
        // the account through programCore() and see the effect in the next bridge call.
        awaitTask(theBridge->init(CoreLibrary::runningProcess()));
    }
    // Runs after the last test's fixture object is gone, so no _scope still refers to the bridge
    // being deleted.
    static void TearDownTestSuite() {
        delete theBridge;
        theBridge = nullptr;
    }
    // Every test starts from an empty account with its "default" vault unlocked.
    void SetUp() override {
        // The reset has to come first, so that the new vault does not meet the data of the
        // previous test. The password is needed again by the test that locks the vault and unlocks
        // it.
        testkit::programCore().account().resetLocalData();
        testkit::programCore().account().createVault("master password");
    }

    // For calls that are expected to succeed, handing back their value. Calls that are expected to
    // fail go through errorOf instead.
    template <class T>
    static T run(QCoro::Task<T> task) {
        return awaitTask(std::move(task));
    }
    // Without a vault the item goes to "default". A fresh item has version 1, which is why many
    // tests pass a literal 1 to their first write.
    static ItemSummary create(ItemInput in, std::optional<QString> vault = std::nullopt) {
        return run(vault::createItem(std::move(in), std::move(vault)));
    }

    // googletest builds a new fixture object for each test, after SetUpTestSuite, so theBridge is
    // already set when this member is initialised. The scope is open before SetUp runs and closes
    // with the fixture.
    VeltoBridge::Scope _scope{*theBridge};
};

TEST_F(ItemsBridge, CreateListGetAndUpdate) {
    // The address carries a path on purpose: the stored host must be "github.com", without the
    // scheme and without "/session".
    const ItemSummary created = create(login("GitHub", "pw-1", "https://github.com/session"));
    EXPECT_EQ(created.kind, "login");
    EXPECT_EQ(created.version, 1u);
    EXPECT_EQ(created.host, "github.com");
    // This follows from the site and not from the item, which has no one-time code set up. The
    // watchtower test uses the same host to get a "missing_totp" finding.
    EXPECT_TRUE(created.supportsTwoFactor);
    EXPECT_EQ(created.vaultId, "default");
    EXPECT_EQ(created.subtitle, "ann");
    EXPECT_GT(created.createdAt, 0);

    const auto list = run(vault::listItems());
    ASSERT_EQ(list.size(), 1);
    // Whole summaries are compared, so the answer to a write and the row in the list must agree in
    // every field that equality covers.
    EXPECT_EQ(list[0], created);
    EXPECT_EQ(run(vault::listItemsAll()), list);

    const ItemDetail detail = run(vault::getItem(created.id, std::nullopt));
    EXPECT_EQ(detail.summary, created);
    EXPECT_EQ(loginOf(detail).password, "pw-1");
    EXPECT_EQ(detail.customFields.size(), 1);
    EXPECT_FALSE(detail.reminder);
    // Leaving the vault out and naming "default" must lead to the same item with the same content.
    EXPECT_EQ(run(vault::getItem(created.id, QStringLiteral("default"))), detail);

    // An update takes the full input and not just the changed fields, so the address is repeated
    // here. The 1 passed below is the version the caller believes is stored.
    ItemInput changed = login("GitHub (work)", "pw-2", "https://github.com/session");
    changed.favorite = true;
    const ItemSummary updated = run(vault::updateItem(created.id, 1, changed, std::nullopt));
    EXPECT_EQ(updated.version, 2u);
    EXPECT_EQ(updated.title, "GitHub (work)");
    EXPECT_TRUE(updated.favorite);
    // An update raises the version but must leave the creation time alone.
    EXPECT_EQ(updated.createdAt, created.createdAt);
    EXPECT_EQ(loginOf(run(vault::getItem(created.id, std::nullopt))).password, "pw-2");
}

TEST_F(ItemsBridge, RefusedAndMissingThings) {
    // A title made of a single space counts as empty. The full text is compared, so a change to
    // the wording of the message breaks this test.
    const auto blank = errorOf(vault::createItem(login(" "), std::nullopt));
    EXPECT_EQ(blank.toString(), "FfiError.invalidInput(field0: title is empty; type a title)");
    EXPECT_EQ(errorOf(vault::createItem(login("x"), QStringLiteral("no-such-vault"))).variant(),
              Variant::notFound);
    EXPECT_EQ(errorOf(vault::getItem("no-such-item", std::nullopt)).toString(),
              "FfiError.notFound()");
    using Call = QCoro::Task<void> (*)(QString, std::optional<QString>);
    // These four calls share one signature and take no version, so a single loop can check that
    // each reports a missing item and does not quietly succeed.
    for (Call call : {Call(&vault::deleteItem), Call(&vault::restoreItem),
                      Call(&vault::permanentlyDeleteItem), Call(&vault::recordItemUse)}) {
        EXPECT_EQ(errorOf(call("no-such-item", std::nullopt)).variant(), Variant::notFound);
    }
    // The refused creations above must not have left a row behind.
    EXPECT_TRUE(run(vault::listItems()).isEmpty());
}

// Each versioned write: the stored version succeeds and raises it by one; any
// other fails with versionConflict naming both; a missing item is notFound.
TEST_F(ItemsBridge, VersionConflictTable) {
    // Passed to setReminder once before the loop and again by its own table entry. The due date
    // lies 40 days ahead, outside the 14 days of lead.
    ReminderDto reminder{
        .kind = ReminderKindDto::expiry, .dueAt = nowMs() + 40 * kDayMs, .leadDays = 14};
    using Write = std::function<QCoro::Task<ItemSummary>(QString id, uint32_t version)>;
    // Each entry hides the arguments particular to its call and leaves only the id and the
    // version, so one loop can drive them all. The order counts: each write starts from the
    // version the one before it produced, and a reminder is in place when markReminderDone runs.
    const std::vector<std::pair<const char*, Write>> writes = {
        {"updateItem",
         [](QString id, uint32_t v) { return vault::updateItem(id, v, login("x"), std::nullopt); }},
        {"setFavorite",
         [](QString id, uint32_t v) { return vault::setFavorite(id, true, v, std::nullopt); }},
        {"setArchived",
         [](QString id, uint32_t v) { return vault::setArchived(id, true, v, std::nullopt); }},
        {"setReminder",
         [=](QString id, uint32_t v) { return vault::setReminder(id, reminder, v, std::nullopt); }},
        {"markReminderDone",
         [](QString id, uint32_t v) { return vault::markReminderDone(id, v, std::nullopt); }},
        {"setWatchtowerIgnored",
         [](QString id, uint32_t v) {
             return vault::setWatchtowerIgnored(id, true, v, std::nullopt);
         }},
        {"setAiAccess",
         [](QString id, uint32_t v) {
             return vault::setAiAccess(id, true, false, v, std::nullopt);
         }},
    };
    const ItemSummary item = create(login("Versioned"));
    // Sets a reminder for markReminderDone to work on and raises the version from 1 to 2. The
    // three stale values of the first round are then 1, 3 and 0, all different; from version 1 the
    // lower neighbour would itself be 0.
    uint32_t stored = run(vault::setReminder(item.id, reminder, 1, std::nullopt)).version;
    for (const auto& [name, write] : writes) {
        // One below, one above and zero. A version higher than the stored one is refused as well,
        // so the check is for equality and not for "at least".
        for (const uint32_t stale : {stored - 1, stored + 1, 0u}) {
            const FfiError e = errorOf(write(item.id, stale));
            EXPECT_EQ(e.toString(),
                      QStringLiteral("FfiError.versionConflict(stored: %1, expected: %2)")
                          .arg(stored)
                          .arg(stale))
                << name;
        }
        // This uses the same version that was stored before the three refusals, so it also proves
        // that a refused write does not raise the version.
        const ItemSummary after = run(write(item.id, stored));
        EXPECT_EQ(after.version, stored + 1) << name;
        EXPECT_EQ(run(vault::getItem(item.id, std::nullopt)).summary.version, stored + 1) << name;
        stored = after.version;
        // A missing item must be reported as notFound and not as a version conflict, although the
        // version given can't match anything either.
        EXPECT_EQ(errorOf(write("no-such-item", 1)).variant(), Variant::notFound) << name;
    }
}

TEST_F(ItemsBridge, FlagSettersSetTheGivenValue) {
    const ItemSummary item = create(login("Flags"));
    ItemSummary s = run(vault::setFavorite(item.id, true, 1, std::nullopt));
    EXPECT_TRUE(s.favorite);
    s = run(vault::setFavorite(item.id, true, s.version, std::nullopt));
    EXPECT_TRUE(s.favorite);  // set, not toggled
    s = run(vault::setArchived(item.id, true, s.version, std::nullopt));
    ASSERT_TRUE(s.archivedAt);
    const int64_t archivedAt = *s.archivedAt;
    // Archiving an archived item keeps the first archive time. The write still raises the version,
    // but only archivedAt is taken from its answer, so s is now one version behind.
    EXPECT_EQ(run(vault::setArchived(item.id, true, s.version, std::nullopt)).archivedAt,
              archivedAt);
    // Counted through: created at 1, two favorite writes make 3, archiving makes 4, and the
    // repeated archiving makes 5. s still says 4, hence the + 1.
    s = run(vault::setArchived(item.id, false, s.version + 1, std::nullopt));
    EXPECT_FALSE(s.archivedAt);
    s = run(vault::setWatchtowerIgnored(item.id, true, s.version, std::nullopt));
    EXPECT_TRUE(s.watchtowerIgnored);

    // Two inputs and what must be read back for them.
    struct Level {
        bool readable, useOnly, wantReadable, wantUseOnly;
    };
    // The last pair is the special one: use-only without readable access is stored as no access at
    // all, so both flags read back as false.
    for (const Level l : {Level{true, false, true, false}, Level{true, true, true, true},
                          Level{false, false, false, false}, Level{false, true, false, false}}) {
        s = run(vault::setAiAccess(item.id, l.readable, l.useOnly, s.version, std::nullopt));
        EXPECT_EQ(s.aiReadable, l.wantReadable);
        EXPECT_EQ(s.aiUseOnly, l.wantUseOnly);
    }
    // The list shows what the writes answered.
    EXPECT_EQ(run(vault::listItems()).front(), s);
}

TEST_F(ItemsBridge, TrashRestoreAndPermanentDelete) {
    const ItemSummary item = create(login("Trash me"));
    // Moving to the trash keeps the row. The item still appears in the list, now with deletedAt
    // set, until it is restored or permanently deleted.
    run(vault::deleteItem(item.id, std::nullopt));
    ItemSummary listed = run(vault::listItems()).front();
    EXPECT_TRUE(listed.deletedAt);
    EXPECT_EQ(listed.version, 1u);  // trash carries no version
    run(vault::restoreItem(item.id, std::nullopt));
    listed = run(vault::listItems()).front();
    EXPECT_FALSE(listed.deletedAt);
    // The item was restored just above, so it goes back to the trash before the permanent delete.
    run(vault::deleteItem(item.id, std::nullopt));
    run(vault::permanentlyDeleteItem(item.id, std::nullopt));
    EXPECT_TRUE(run(vault::listItems()).isEmpty());
    EXPECT_EQ(errorOf(vault::getItem(item.id, std::nullopt)).variant(), Variant::notFound);
    // A second permanent delete is an error and not a silent success, since the row no longer
    // exists.
    EXPECT_EQ(errorOf(vault::permanentlyDeleteItem(item.id, std::nullopt)).variant(),
              Variant::notFound);
}

TEST_F(ItemsBridge, RecordingAUseKeepsTheVersion) {
    const ItemSummary item = create(login("Used"));
    // Taken before the call, so the time recorded by the core can't be earlier, even if both fall
    // in the same millisecond.
    const int64_t before = nowMs();
    run(vault::recordItemUse(item.id, std::nullopt));
    const ItemSummary listed = run(vault::listItems()).front();
    ASSERT_TRUE(listed.lastUsedAt);
    EXPECT_GE(*listed.lastUsedAt, before);
    EXPECT_EQ(listed.version, 1u);
    // Recording a use sets lastUsedAt only. If it touched the version or updatedAt, merely using a
    // password would make another writer's version stale.
    EXPECT_EQ(listed.updatedAt, item.updatedAt);
    // The version the caller holds is still good for the next write.
    EXPECT_EQ(run(vault::setFavorite(item.id, true, 1, std::nullopt)).version, 2u);
}

TEST_F(ItemsBridge, MovesBetweenVaults) {
    testkit::programCore().account().createNamedVault("work", "Work", "");
    const ItemSummary item = create(login("Moving"));
    create(login("Staying"));
    // The item keeps its id when it moves. The missing source vault stands for "default".
    EXPECT_EQ(run(vault::moveItem(item.id, std::nullopt, "work")), item.id);
    // listItems covers the default vault alone, so just "Staying" is left in it; listItemsAll
    // below still finds both.
    EXPECT_EQ(run(vault::listItems()).size(), 1);
    const auto all = run(vault::listItemsAll());
    ASSERT_EQ(all.size(), 2);
    for (const auto& s : all)
        EXPECT_EQ(s.vaultId, s.id == item.id ? "work" : "default");
    // The content is read as well as the summary, to show that the item can still be opened from
    // its new vault.
    EXPECT_EQ(loginOf(run(vault::getItem(item.id, QStringLiteral("work")))).username, "ann");
    // The source is right this time and only the target is missing.
    EXPECT_EQ(errorOf(vault::moveItem(item.id, QStringLiteral("work"), "nowhere")).variant(),
              Variant::notFound);

    testkit::programCore().account().createNamedVault("empty", "Empty", "");
    // Moving out of an empty vault is a success with a count of 0, whereas a source vault that
    // does not exist, as further down, is notFound.
    EXPECT_EQ(run(vault::moveAllItems("empty", "work")), 0u);
    // Only "Staying" is counted, because "Moving" is in the "work" vault already.
    EXPECT_EQ(run(vault::moveAllItems("default", "work")), 1u);
    EXPECT_TRUE(run(vault::listItems()).isEmpty());
    EXPECT_EQ(errorOf(vault::moveAllItems("gone", "work")).variant(), Variant::notFound);
}

TEST_F(ItemsBridge, DeepSearchLooksIntoTheContentButNotTheSecrets) {
    testkit::programCore().account().createNamedVault("work", "Work", "");
    auto db = login("Orders database", "SecretNeedle-1");
    // Only the body is replaced. The custom field from login() stays, so "4th floor" is found in
    // both items, while the login's notes are gone, so "drawer" is found only in the other one.
    db.body = ItemBodyDto::database({.host = "orders.internal",
                                     .port = 5432,
                                     .username = "app",
                                     .password = "SecretNeedle-1",
                                     .database = "orders",
                                     .notes = "failover is manual"});
    const ItemSummary a = create(db);
    const ItemSummary b = create(login("Elsewhere"), QStringLiteral("work"));
    // Reduces a result to its ids, so the comparisons below do not depend on the order of the
    // rows.
    auto ids = [](const QList<ItemSummary>& l) {
        std::set<QString> out;
        for (const auto& s : l)
            out.insert(s.id);
        return out;
    };
    // The note reads "failover is manual". The query differs in case and leaves out the middle
    // word, so the words are matched one by one, ignoring case, and not as a phrase.
    EXPECT_EQ(ids(run(vault::searchItemsDeep("FAILOVER manual"))), std::set<QString>{a.id});
    EXPECT_EQ(ids(run(vault::searchItemsDeep("orders.internal"))), std::set<QString>{a.id});
    // The database password contains this text, so any hit would mean that secrets are searched.
    EXPECT_TRUE(run(vault::searchItemsDeep("SecretNeedle")).isEmpty());
    EXPECT_TRUE(run(vault::searchItemsDeep("drawer")).isEmpty());  // only in the other vault
    EXPECT_EQ(ids(run(vault::searchItemsDeepAll("drawer"))), std::set<QString>{b.id});
    EXPECT_EQ(ids(run(vault::searchItemsDeepAll("4th floor"))), (std::set<QString>{a.id, b.id}));
    // A query of nothing but spaces finds nothing; it does not match every item.
    EXPECT_TRUE(run(vault::searchItemsDeepAll("   ")).isEmpty());
    // The rows found are whole summaries, as the list gives them, in every count.
    const auto listed = run(vault::listItemsAll());
    // Covers several rows, a single row and none.
    for (const auto& [query, want] : std::vector<std::pair<QString, qsizetype>>{
             {"4th floor", 2}, {"drawer", 1}, {"nowhere at all", 0}}) {
        const auto found = run(vault::searchItemsDeepAll(query));
        ASSERT_EQ(found.size(), want) << query.toStdString();
        for (const auto& s : found)
            EXPECT_TRUE(listed.contains(s)) << query.toStdString();
    }
}

TEST_F(ItemsBridge, HistoryLimitAlternativesAndRestore) {
    const ItemSummary item = create(login("Mail", "pw-1"));
    // The current version is not part of the history, so a new item has an empty one.
    EXPECT_TRUE(run(vault::listItemHistory(item.id, std::nullopt)).isEmpty());
    // Each update passes on the version the previous one returned. Version N holds the password
    // "pw-N", and after eleven updates the item stands at version 12 with "pw-12".
    uint32_t version = 1;
    for (int i = 2; i <= 12; ++i) {
        version = run(vault::updateItem(item.id, version, login("Mail", QString("pw-%1").arg(i)),
                                        std::nullopt))
                      .version;
    }
    // A change kept beside the main line, as a sync would keep it.
    const std::string alt = testkit::programCore().items().versions().recordAlternativeVersion(
        item.id.toStdString(), std::nullopt, 11,
        [] {
            // This is the core's own input type, not the bridge type of the same name, because the
            // alternative is recorded directly in the core.
            core::items::ItemInput in;
            in.title = "Mail";
            in.body = core::items::ItemBodyDto::login({.password = "from-the-phone"});
            return in;
        }(),
        nowMs());

    const auto history = run(vault::listItemHistory(item.id, std::nullopt));
    // Version 12 is current, which leaves 1 to 11 as earlier ones. Only the ten newest, 11 down to
    // 2, are kept, and the alternative is listed on top of that limit.
    ASSERT_EQ(history.size(), 11);  // ten main-line versions and the alternative
    // Newest first. Where a main-line version and an alternative share a number, the main-line one
    // comes first and has no alt.
    EXPECT_EQ(history[0].version, 11u);
    EXPECT_FALSE(history[0].alt);
    EXPECT_EQ(history[1].version, 11u);
    EXPECT_EQ(history[1].alt, QString::fromStdString(alt));
    EXPECT_EQ(history.last().version, 2u);
    for (const auto& h : history)
        EXPECT_EQ(h.itemId, item.id);

    // Without an alt the number means the main-line version.
    EXPECT_EQ(loginOf(run(vault::getItemHistory(item.id, 7, std::nullopt, std::nullopt))).password,
              "pw-7");
    // Two entries carry the number 11, so the alt is what selects the one from the phone.
    const ItemDetail fromPhone =
        run(vault::getItemHistory(item.id, 11, history[1].alt, std::nullopt));
    EXPECT_EQ(loginOf(fromPhone).password, "from-the-phone");
    // Version 1 did exist, but it has dropped out of the ten that are kept.
    EXPECT_EQ(errorOf(vault::getItemHistory(item.id, 1, std::nullopt, std::nullopt)).variant(),
              Variant::notFound);

    // Restoring does not turn the counter back. The old content is written as a new version, 13,
    // and version 12 moves into the history.
    const ItemSummary restored =
        run(vault::restoreItemVersion(item.id, 11, history[1].alt, std::nullopt));
    EXPECT_EQ(restored.version, 13u);
    EXPECT_EQ(loginOf(run(vault::getItem(item.id, std::nullopt))).password, "from-the-phone");
    // What was current before is now the newest earlier version: restoring it undoes.
    EXPECT_EQ(run(vault::listItemHistory(item.id, std::nullopt)).first().version, 12u);
    // No alt this time, so the main-line version 12 with "pw-12" comes back.
    run(vault::restoreItemVersion(item.id, 12, std::nullopt, std::nullopt));
    EXPECT_EQ(loginOf(run(vault::getItem(item.id, std::nullopt))).password, "pw-12");
    EXPECT_EQ(errorOf(vault::restoreItemVersion(item.id, 99, std::nullopt, std::nullopt)).variant(),
              Variant::notFound);
}

TEST_F(ItemsBridge, AttachmentsRoundTrip) {
    const ItemSummary item = create(login("With files"));
    // 16,384 bytes in which each byte value appears 64 times, zero included. Content cut at a zero
    // byte or treated as text would not come back equal.
    QByteArray content;
    for (int i = 0; i < 256 * 64; ++i)
        content.append(static_cast<char>(i % 256));
    const AttachmentDto att =
        run(vault::addAttachment(item.id, "scan.pdf", "application/pdf", content, std::nullopt));
    EXPECT_EQ(att.fileName, "scan.pdf");
    EXPECT_EQ(att.mimeType, "application/pdf");
    EXPECT_EQ(att.size, content.size());
    EXPECT_GT(att.createdAt, 0);
    // The item's detail must list exactly this attachment, equal to what addAttachment answered.
    EXPECT_EQ(run(vault::getItem(item.id, std::nullopt)).attachments, QList<AttachmentDto>{att});
    EXPECT_EQ(run(vault::readAttachment(item.id, att.id, std::nullopt)), content);
    // An attachment does not change the item's version.
    EXPECT_EQ(run(vault::listItems()).front().version, 1u);

    // Empty content is allowed, and an empty MIME type is replaced by the general binary type.
    const AttachmentDto empty = run(vault::addAttachment(item.id, "empty", "", {}, std::nullopt));
    EXPECT_EQ(empty.mimeType, "application/octet-stream");
    EXPECT_TRUE(run(vault::readAttachment(item.id, empty.id, std::nullopt)).isEmpty());

    // Removing one attachment must leave the other in place.
    run(vault::removeAttachment(item.id, att.id, std::nullopt));
    EXPECT_EQ(run(vault::getItem(item.id, std::nullopt)).attachments, QList<AttachmentDto>{empty});
    // The preview recognises content that is not there by "notFound".
    EXPECT_TRUE(errorOf(vault::readAttachment(item.id, att.id, std::nullopt))
                    .toString()
                    .contains("notFound"));
    EXPECT_EQ(errorOf(vault::removeAttachment(item.id, att.id, std::nullopt)).variant(),
              Variant::notFound);
    EXPECT_EQ(
        errorOf(vault::addAttachment("no-such-item", "a", "", content, std::nullopt)).variant(),
        Variant::notFound);
    // An empty MIME type gets a default, but a blank file name is refused.
    EXPECT_EQ(errorOf(vault::addAttachment(item.id, " ", "", content, std::nullopt)).variant(),
              Variant::invalidInput);
}

TEST_F(ItemsBridge, AttachmentSizeLimit) {
    const ItemSummary item = create(login("Big file"));
    // Exactly the limit must be accepted; the one byte appended below is what takes the content
    // over it.
    QByteArray limit(static_cast<qsizetype>(core::items::kMaxAttachmentBytes), 'z');
    const AttachmentDto att =
        run(vault::addAttachment(item.id, "big.bin", "", limit, std::nullopt));
    // Has to be checked before the append, which changes the size it is compared with.
    EXPECT_EQ(att.size, limit.size());
    limit.append('!');
    const FfiError tooBig =
        errorOf(vault::addAttachment(item.id, "bigger.bin", "", limit, std::nullopt));
    EXPECT_EQ(tooBig.variant(), Variant::invalidInput);
    EXPECT_TRUE(tooBig.field0Text().contains("50 MiB"));
    // The refused file must leave nothing behind, so only the first attachment is there.
    EXPECT_EQ(run(vault::getItem(item.id, std::nullopt)).attachments.size(), 1);
}

// A row as an older version left it: no stored host or creation time, the AI
// access as a tag.
void writeLegacyRow(const std::string& id) {
    // The row is inserted straight into the table, because items created through the bridge
    // already have a host and a creation time. The vault must be unlocked, since head and body are
    // sealed with the session.
    auto& account = testkit::programCore().account();
    account.withSession([&](const core::Session& s) {
        // The vault, the version 1 and the creation time 0 appear again as literals in the SQL
        // below. Keep the two in step, since the head and the body are sealed for this row.
        core::items::ItemRow row{id, "default", 1, 0, nowMs()};
        core::items::StoredHead head{"Legacy", std::nullopt, {"ai-readable"}, std::nullopt};
        core::items::StoredBody body;
        // The address is the only place from which the missing host can be worked out.
        body.body = core::items::ItemBodyDto::login({.urls = {{"https://legacy.example", {}}}});
        account.store().write([&](core::store::Database& db) {
            db.run(
                "INSERT INTO items (id, vault_id, version, created_at, updated_at, head, body) "
                "VALUES (?, 'default', 1, 0, ?, ?, ?)",
                id, row.updatedAt, core::items::sealHead(s, row, head),
                core::items::sealBody(s, row, body));
        });
    });
    // The insert went around the item calls, so housekeeping is told explicitly that what it knew
    // about the table no longer holds.
    testkit::programCore().items().housekeeping().invalidate();
}

TEST_F(ItemsBridge, HousekeepingIsIdempotent) {
    writeLegacyRow("legacy");
    // Made through the bridge, so it already has its host and creation time. Each of the counts of
    // 1 below therefore belongs to the legacy row alone.
    const ItemSummary recent = create(login("Recently trashed"));
    run(vault::deleteItem(recent.id, std::nullopt));
    EXPECT_EQ(run(vault::purgeExpiredTrash()), 0u);  // in the trash for less than 30 days
    EXPECT_EQ(run(vault::backfillItemHosts()), 1u);
    EXPECT_EQ(run(vault::migrateAiReadableTags()), 1u);
    EXPECT_EQ(run(vault::backfillItemCreatedAt()), 1u);
    // The second round finds nothing left to do; each job must answer 0 and leave the rows as they
    // are.
    EXPECT_EQ(run(vault::purgeExpiredTrash()), 0u);
    EXPECT_EQ(run(vault::backfillItemHosts()), 0u);
    EXPECT_EQ(run(vault::migrateAiReadableTags()), 0u);
    EXPECT_EQ(run(vault::backfillItemCreatedAt()), 0u);
    const ItemSummary legacy = run(vault::getItem("legacy", std::nullopt)).summary;
    EXPECT_EQ(legacy.host, "legacy.example");
    // The tag has become the flag and is gone from the tag list, so the access is not recorded
    // twice.
    EXPECT_TRUE(legacy.aiReadable);
    EXPECT_TRUE(legacy.tags.isEmpty());
    EXPECT_GT(legacy.createdAt, 0);
    // The trashed item is still listed too, so neither purge removed it.
    EXPECT_EQ(run(vault::listItems()).size(), 2);
}

TEST_F(ItemsBridge, ProjectStages) {
    ItemInput dbInput = login("Orders DB");
    dbInput.body = ItemBodyDto::database({.host = "db.internal", .password = "db-pw"});
    const ItemSummary db = create(dbInput);
    // An item that exists but whose password is empty, needed for the "field_empty" case.
    const ItemSummary empty = create(login("No password", ""));
    ItemInput projectInput = login("Shop");
    // Each value of a variable names a stage, a literal value, an item and a field of that item. A
    // value without a stage applies to every stage, and "gone" is an id that does not exist. The
    // five variables each lead to a different outcome for "production".
    projectInput.body = ItemBodyDto::project(
        {.repo = "git@example.com:shop.git",
         .environments =
             {{"production", "https://shop.example", {{db.id, "database"}, {"gone", "old"}}, true},
              {"staging", std::nullopt, {}, false}},
         .variables =
             {{"DB_PASSWORD",
               true,
               std::nullopt,
               {{"production", std::nullopt, db.id, "password"}}},
              {"API_URL",
               false,
               "public",
               {{std::nullopt, "https://api.example", std::nullopt, std::nullopt}}},
              {"STAGING_KEY", true, std::nullopt, {{"staging", "k", std::nullopt, std::nullopt}}},
              {"BROKEN", true, std::nullopt, {{std::nullopt, std::nullopt, "gone", "password"}}},
              {"EMPTY", true, std::nullopt, {{std::nullopt, std::nullopt, empty.id, "password"}}}},
         .notes = std::nullopt});
    const ItemSummary project = create(projectInput);
    EXPECT_EQ(project.kind, "project");

    const ResolvedStageDto s =
        run(vault::resolveProjectStage(project.id, "production", std::nullopt));
    EXPECT_EQ(s.projectId, project.id);
    EXPECT_EQ(s.project, "Shop");
    EXPECT_EQ(s.stage, "production");
    EXPECT_EQ(s.baseUrl, "https://shop.example");
    EXPECT_TRUE(s.protected_);
    ASSERT_EQ(s.variables.size(), 5);
    // The value is read out of the database item, and refItemId says where it came from.
    EXPECT_EQ(s.variables[0].value, "db-pw");
    EXPECT_EQ(s.variables[0].refItemId, db.id);
    // The value names no stage, yet it is used for "production".
    EXPECT_EQ(s.variables[1].value, "https://api.example");
    EXPECT_EQ(s.variables[1].description, "public");
    // STAGING_KEY has a value for "staging" only. It stays in the result as "unset", with the
    // stage that does have it, and is not left out.
    EXPECT_EQ(s.variables[2].error, "unset");
    EXPECT_EQ(s.variables[2].alsoSetIn, QList<QString>{"staging"});
    // "broken_ref" means the item can't be found, while "field_empty" below means the item is
    // there but the field holds nothing.
    EXPECT_EQ(s.variables[3].error, "broken_ref");
    EXPECT_EQ(s.variables[4].error, "field_empty");
    // A link to a missing item is kept, just without a title.
    ASSERT_EQ(s.links.size(), 2);
    EXPECT_EQ(s.links[0].title, "Orders DB");
    EXPECT_EQ(s.links[0].kind, "database");
    EXPECT_FALSE(s.links[1].title);

    // A referenced item in the trash is a broken reference.
    run(vault::deleteItem(db.id, std::nullopt));
    // The same call gave "db-pw" a moment ago, so references are followed anew each time a stage
    // is resolved.
    EXPECT_EQ(
        run(vault::resolveProjectStage(project.id, "production", std::nullopt)).variables[0].error,
        "broken_ref");
    // An unknown stage is notFound, while an item that is not a project at all is invalidInput.
    EXPECT_EQ(errorOf(vault::resolveProjectStage(project.id, "qa", std::nullopt)).variant(),
              Variant::notFound);
    EXPECT_EQ(errorOf(vault::resolveProjectStage(empty.id, "production", std::nullopt)).variant(),
              Variant::invalidInput);
}

TEST_F(ItemsBridge, RemindersFillTheListFields) {
    const ItemSummary item = create(login("Passport"));
    const int64_t due = nowMs() + 100 * kDayMs;
    ItemSummary s = run(vault::setReminder(
        item.id, ReminderDto{.kind = ReminderKindDto::expiry, .dueAt = due, .leadDays = 30}, 1,
        std::nullopt));
    // The list shows the due date and lead time of an expiry reminder exactly as they were given.
    EXPECT_EQ(s.reminderDueAt, due);
    EXPECT_EQ(s.reminderLeadDays, 30u);
    // A weekly rule without its next occurrence gets one from the core.
    ReminderDto weekly{.kind = ReminderKindDto::recurring,
                       .intervalDays = 7,
                       .leadDays = 30,
                       .anchor = ReminderAnchorDto{.unit = AnchorUnitDto::week,
                                                   .weekdays = QByteArray("\x01\x04", 2),
                                                   .tzOffsetMinutes = 480}};
    s = run(vault::setReminder(item.id, weekly, s.version, std::nullopt));
    ASSERT_TRUE(s.reminderDueAt);
    // Leaves a day of slack, so an occurrence that lies up to a day back is accepted as well.
    EXPECT_GE(*s.reminderDueAt, nowMs() - kDayMs);
    // The 30 days asked for do not survive: this weekly rule is listed with a lead of one day.
    EXPECT_EQ(s.reminderLeadDays, 1u);
    const auto stored = run(vault::getItem(item.id, std::nullopt)).reminder;
    ASSERT_TRUE(stored && stored->anchor);
    // The next occurrence filled in by the core and the due date in the list must be the same
    // moment.
    EXPECT_EQ(stored->anchor->nextAt, s.reminderDueAt);
    // Marking a recurring reminder as done does not remove it but moves it on to a later
    // occurrence.
    const ItemSummary done = run(vault::markReminderDone(item.id, s.version, std::nullopt));
    EXPECT_GT(*done.reminderDueAt, *s.reminderDueAt);
    // Passing no reminder clears it, and both list fields go with it.
    s = run(vault::setReminder(item.id, std::nullopt, done.version, std::nullopt));
    EXPECT_FALSE(s.reminderDueAt);
    EXPECT_FALSE(s.reminderLeadDays);
    // A recurring reminder with neither an interval nor an anchor has nothing to compute the next
    // date from, so it is refused.
    EXPECT_EQ(errorOf(vault::setReminder(item.id, ReminderDto{.kind = ReminderKindDto::recurring},
                                         s.version, std::nullopt))
                  .variant(),
              Variant::invalidInput);
}

// Returns a copy of the first finding with this code for this item, or nothing, so the result can
// be used directly as a condition in the checks.
std::optional<WatchtowerFindingDto> findingOf(const WatchtowerReportDto& r, const QString& item,
                                              const QString& code) {
    for (const auto& f : r.findings) {
        if (f.itemId == item && f.code == code)
            return f;
    }
    return std::nullopt;
}

// Answers 0 both for a code that is listed with zero and for one that is not listed at all.
uint32_t countOf(const WatchtowerReportDto& r, const QString& code) {
    for (const auto& [c, n] : r.counts) {
        if (c == code)
            return n;
    }
    return 0;
}

TEST_F(ItemsBridge, WatchtowerScanOfASmallVault) {
    // The password "abc" is used by three items: this one, one that is ignored and one in the
    // trash. The long passwords are shared or unique on purpose, so that each item draws the
    // finding it is named for.
    const ItemSummary weak = create(login("Weak", "abc"));
    const ItemSummary reusedA = create(login("Reused A", "Shared-Long-Passphrase-77"));
    const ItemSummary reusedB = create(login("Reused B", "Shared-Long-Passphrase-77"));
    const ItemSummary plain =
        create(login("Plain HTTP", "Unique-Strong-Pass-11", "http://intranet.example"));
    const ItemSummary github =
        create(login("GitHub", "Unique-Strong-Pass-22", "https://github.com"));
    ItemInput cardInput = login("Old card");
    cardInput.body = ItemBodyDto::creditCard(
        {.number = "4111111111111111", .expiryMonth = 1, .expiryYear = 2020});
    const ItemSummary card = create(cardInput);
    const ItemSummary ignored = create(login("Ignored", "abc"));
    // The item must be ignored before the scan, and its version is still 1 at this point.
    run(vault::setWatchtowerIgnored(ignored.id, true, 1, std::nullopt));
    const ItemSummary trashed = create(login("Trashed", "abc"));
    run(vault::deleteItem(trashed.id, std::nullopt));

    const WatchtowerReportDto r = run(watchtower::watchtowerScan(false, 480));
    EXPECT_FALSE(r.breachCheckIncomplete);
    EXPECT_GT(r.scannedAt, 0);
    EXPECT_LT(r.score, 70u);
    EXPECT_EQ(r.issues, static_cast<uint32_t>(r.findings.size()));
    EXPECT_TRUE(findingOf(r, weak.id, "weak_password"));
    EXPECT_TRUE(findingOf(r, reusedA.id, "reused_password"));
    EXPECT_TRUE(findingOf(r, reusedB.id, "reused_password"));
    EXPECT_TRUE(findingOf(r, plain.id, "insecure_website"));
    EXPECT_TRUE(findingOf(r, github.id, "missing_totp"));
    // January 2020 is long past. An expired card has no code of its own: it comes under
    // "expiring_soon", set apart by the severity and by the title, which says it has expired.
    const auto expired = findingOf(r, card.id, "expiring_soon");
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->severity, "critical");
    EXPECT_TRUE(expired->title.contains(QStringLiteral("已过期")));
    for (const auto& f : r.findings) {
        EXPECT_NE(f.itemId, ignored.id);
        EXPECT_NE(f.itemId, trashed.id);
    }
    // An ignored item gets no findings, but its password still counts as reuse.
    EXPECT_TRUE(findingOf(r, weak.id, "reused_password"));
    // Weak, Reused A and Reused B. The ignored item shares a password with the first but is not
    // counted itself.
    EXPECT_EQ(countOf(r, "reused_password"), 3u);
    EXPECT_EQ(r.counts.size(), 7);
    // 15 hours, given as 900 minutes, is refused as an offset, while the 480 used above is
    // accepted.
    EXPECT_EQ(errorOf(watchtower::watchtowerScan(false, 15 * 60)).variant(), Variant::invalidInput);
}

TEST_F(ItemsBridge, WatchtowerBreachCheckAgainstALocalRangeService) {
    const ItemSummary item = create(login("Breached", "Breached-Password-42"));
    create(login("Fine", "Never-Seen-Password-43"));
    // Declared before the server, whose handler keeps a reference to it and may be called for as
    // long as the server lives.
    const std::string hash = core::watchtower::sha1Hex("Breached-Password-42");
    testing_support::LocalHttpServer server(
        [&](const testing_support::LocalHttpServer::Request& rq) {
            const std::string prefix = rq.target.substr(std::string("/range/").size());
            // One unrelated line goes into every answer, so the password "Fine" gets a list
            // without a match and not an empty body. A SHA-1 has 40 hex digits: five are in the
            // request and the other 35 stand in the line, followed by the count.
            std::string body = "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:3\r\n";
            // Only when the request carries the first five digits of the breached password's hash
            // does its remainder join the list, with 1234 sightings. That number must turn up in
            // the finding's title.
            if (hash.compare(0, 5, prefix) == 0)
                body += hash.substr(5) + ":1234\r\n";
            return testing_support::LocalHttpServer::Response{200, body};
        });
    // Must be in place before the scan with the breach check switched on, so that the scan asks
    // the local server.
    testkit::ScopedEnv base("TESSARO_BREACH_API_BASE", server.baseUrl().c_str());
    const WatchtowerReportDto r = run(watchtower::watchtowerScan(true, 0));
    EXPECT_FALSE(r.breachCheckIncomplete);
    const auto pwned = findingOf(r, item.id, "pwned_password");
    ASSERT_TRUE(pwned);
    EXPECT_TRUE(pwned->title.contains("1234"));
    EXPECT_EQ(countOf(r, "pwned_password"), 1u);
    // Only five characters of each hash left the process.
    for (const auto& rq : server.requests()) {
        // "/range/" has 7 characters, so the whole target must be 12 long.
        EXPECT_EQ(rq.target.size(), std::string("/range/").size() + 5) << rq.target;
        EXPECT_EQ(rq.raw.find(hash), std::string::npos);
    }

    // Points the same variable at a port where nothing listens. It is declared after base, so it
    // is also destroyed before it.
    testkit::ScopedEnv closed(
        "TESSARO_BREACH_API_BASE",
        ("http://127.0.0.1:" + std::to_string(testing_support::LocalHttpServer::closedPort()))
            .c_str());
    // The scan still succeeds when the service can't be reached. It says that the check is
    // incomplete and does not repeat the finding of the earlier scan.
    const WatchtowerReportDto unreachable = run(watchtower::watchtowerScan(true, 0));
    EXPECT_TRUE(unreachable.breachCheckIncomplete);
    EXPECT_FALSE(findingOf(unreachable, item.id, "pwned_password"));
}

TEST_F(ItemsBridge, AiAccessLogRoundTrip) {
    EXPECT_TRUE(run(ai_access::aiAccessList()).isEmpty());
    auto& log = testkit::programCore().aiLog();
    // Written straight to the core's log, older entry first, so the reversed order below shows
    // that the list is newest first.
    log.record(
        {1'700'000'000'000, "claude-desktop", "item-1", "cli_get", "password", std::nullopt});
    log.record({1'700'000'000'500, "cursor", "item-2", "project_get", std::nullopt, "production"});
    const auto entries = run(ai_access::aiAccessList());
    ASSERT_EQ(entries.size(), 2);
    // An absent field or stage must arrive as absent and not as an empty string.
    EXPECT_EQ(entries[0], (AiAccessEntryDto{1'700'000'000'500, "cursor", "item-2", "project_get",
                                            std::nullopt, "production"}));
    EXPECT_EQ(entries[1], (AiAccessEntryDto{1'700'000'000'000, "claude-desktop", "item-1",
                                            "cli_get", "password", std::nullopt}));
}

TEST_F(ItemsBridge, EveryItemCallNeedsTheUnlockedVault) {
    const ItemSummary item = create(login("Locked away"));
    // The item was created while the vault was open, so the getItem below fails because of the
    // lock and not because the id is unknown.
    testkit::programCore().account().lockVault();
    EXPECT_EQ(errorOf(vault::listItems()).toString(), "FfiError.notUnlocked()");
    EXPECT_EQ(errorOf(vault::getItem(item.id, std::nullopt)).variant(), Variant::notUnlocked);
    EXPECT_EQ(errorOf(vault::searchItemsDeep("locked")).variant(), Variant::notUnlocked);
    EXPECT_EQ(errorOf(vault::backfillItemHosts()).variant(), Variant::notUnlocked);
    EXPECT_EQ(errorOf(watchtower::watchtowerScan(false, 0)).variant(), Variant::notUnlocked);
    EXPECT_EQ(errorOf(ai_access::aiAccessList()).variant(), Variant::notUnlocked);
    // The same password as in SetUp. The summary must come back equal, so locking and unlocking
    // changed nothing in it.
    testkit::programCore().account().unlock("master password");
    EXPECT_EQ(run(vault::listItems()).front(), item);
}

// Many writes in flight at once on the core's workers: every write to an item
// of its own succeeds; of the writes that name the same version of one item,
// exactly one does.
TEST_F(ItemsBridge, ConcurrentCallsOnTheWorkerPool) {
    std::vector<ItemSummary> own;
    own.reserve(40);
    for (int i = 0; i < 40; ++i)
        own.push_back(create(login(QString("own %1").arg(i))));
    const ItemSummary shared = create(login("shared"));
    std::vector<QCoro::Task<ItemSummary>> ownWrites, sharedWrites;
    // A QCoro task starts running when it is called, not when it is awaited. All 80 writes are
    // therefore under way before the first one is waited for; awaiting inside this loop would run
    // them one after another.
    for (int i = 0; i < 40; ++i) {
        ownWrites.push_back(
            vault::updateItem(own[i].id, 1, login(QString("own %1 v2").arg(i)), std::nullopt));
        sharedWrites.push_back(
            vault::updateItem(shared.id, 1, login(QString("shared by %1").arg(i)), std::nullopt));
    }
    for (auto& t : ownWrites)
        EXPECT_EQ(run(std::move(t)).version, 2u);
    int won = 0;
    QString winner;
    for (auto& t : sharedWrites) {
        // errorOf would report a success as a test failure, but here one of the calls is meant to
        // succeed, so the raw failure is examined.
        const auto failure = failureOf(std::move(t));
        if (!failure) {
            ++won;
            continue;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const FfiError& e) {
            // Each loser must see version 2 as stored. Seeing 3 would mean that a second write had
            // got through.
            EXPECT_EQ(e.toString(), "FfiError.versionConflict(stored: 2, expected: 1)");
        }
    }
    EXPECT_EQ(won, 1);
    const ItemSummary stored = run(vault::getItem(shared.id, std::nullopt)).summary;
    EXPECT_EQ(stored.version, 2u);
    EXPECT_TRUE(stored.title.startsWith("shared by "));
    // Only version 1 has moved into the history, so the 39 refused writes left no trace there.
    EXPECT_EQ(run(vault::listItemHistory(shared.id, std::nullopt)).size(), 1);
}

}  // namespace
