// The core-backed vault service against the real core: the list and its security facts,
// optimistic writes with their confirmations and rollbacks, several writes to one item in
// flight, a locked core, a damaged row, and the reads of one item and its side data.

#include "apps/tessaro/services/ffi_vault_service.h"

#include "app_core/models/pinyin.h"
#include "app_core/testing/log_capture.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/services/item_mapping.h"
#include "testing/real_core/core_fixture.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/store/database.h"

namespace {

using namespace tessaro;
using bridge::FfiError;
using services_test::awaitTask;
using services_test::ffiErrorOf;
using Variant = FfiError::Variant;

// Builds an unsaved login. The id is only a placeholder, since the core gives its own on create,
// and the notes hold text that the deep search test looks for. Tests that need a site with known
// two-factor support pass another url.
VaultItem login(QString title, QString password, QString url = "https://intranet.example") {
    VaultItem i{.id = "draft-" + title,
                .kind = ItemKind::login,
                .title = title,
                .username = "ann",
                .password = password,
                .urls = {url}};
    i.notes = "notes of " + title;
    return i;
}

// Most tests compare two views of one change: s->get() gives what the service shows,
// items().reads() what the core holds. Writing through items() or the bridge changes the core
// without telling the service.
class VaultServiceCore : public services_test::CoreTest {
protected:
    // What the service's callbacks reported. `adopting` goes the other way: the service asks for
    // it through isAdopting, so a test can change it after the service is made.
    struct Seen {
        int locked = 0;
        int mutations = 0;
        QList<VaultWriteFailure> failures;
        bool adopting = false;
    };

    // Items a test expects in the first list must be seeded before this call. The callbacks point
    // into the fixture, so the service must not outlive it.
    std::shared_ptr<FfiVaultService> makeService(bool allVaults = false) {
        FfiVaultService::Callbacks callbacks{
            .onLocked = [this] { ++seen.locked; },
            .isAdopting = [this] { return seen.adopting; },
            .afterMutation = [this] { ++seen.mutations; },
            .onWriteFailed = [this](const VaultWriteFailure& f) { seen.failures.push_back(f); }};
        auto service = std::make_shared<FfiVaultService>(bridge(), callbacks,
                                                         platform::systemClock(), allVaults);
        // Waiting for a reload here means the list is filled on return. The security facts may
        // still be on their way, so tests that need them wait for derivedFactCount().
        awaitTask(service->refresh());
        return service;
    }

    // Puts an item in place through the core, behind the service's back.
    QString seed(const VaultItem& item, std::optional<QString> vault = std::nullopt) {
        // The answer is the id the core gave, not the "draft-" id of the item passed in.
        return awaitTask(vault::createItem(mapping::itemToInput(item), vault)).id;
    }

    // Waits until no write is open, then reloads, so that what is checked afterwards comes from
    // the core and not from the optimistic change. It also brings in outside changes, so a test
    // that must not see those cannot use it.
    void settle(FfiVaultService& s) {
        waitUntil([&] { return s.writesInFlight() == 0; });
        awaitTask(s.refresh());
    }

    Seen seen;
};

TEST_F(VaultServiceCore, ListsTheVaultWithFactsFromTheCoreScanAndNoSecrets) {
    // Both logins share one short password, so each is weak and reused at once: that gives the
    // counts of 2 and 2 below.
    const QString a = seed(login("Mail", "hunter2"));
    const QString b = seed(login("Chat", "hunter2"));
    const QString twoFactor =
        seed(login("GitHub", "Long-and-unique-passphrase-77", "https://github.com"));
    const QString trashed = seed(login("Old", "x"));
    awaitTask(vault::deleteItem(trashed, std::nullopt));

    auto s = makeService();
    // The trashed item is still a row of the list, which makes four, but it gets no facts, so
    // derivedFactCount() stops at three.
    ASSERT_EQ(s->state().size(), 4);
    waitUntil([&] { return s->derivedFactCount() == 3; });
    const auto item = [&](const QString& id) { return *s->get(id); };
    EXPECT_FALSE(item(a).password.has_value());
    EXPECT_FALSE(item(a).notes.has_value());
    EXPECT_TRUE(s->isWeak(item(a)));
    EXPECT_TRUE(s->isReused(item(a)) && s->isReused(item(b)));
    EXPECT_FALSE(s->isWeak(item(twoFactor)));
    // The two-factor finding depends on the site: the github.com login has it, the one with the
    // intranet address does not.
    EXPECT_TRUE(s->hasNoTwoFactor(item(twoFactor)));
    EXPECT_FALSE(s->hasNoTwoFactor(item(a)));
    // Its password "x" would be weak, but an item in the trash is not judged.
    EXPECT_FALSE(s->isWeak(item(trashed)));
    EXPECT_EQ(s->weakCount(), 2);
    EXPECT_EQ(s->reusedCount(), 2);
    EXPECT_EQ(s->noTwoFactorCount(), 1);
    EXPECT_EQ(s->trashCount(), 1);

    // One of the pair goes to the trash: the other is no longer reused once the facts follow.
    s->deleteItem(b);
    // The delete shows at once, but the flag on the other item changes only after new facts have
    // arrived, hence the wait.
    waitUntil([&] { return !s->isReused(item(a)); });
    EXPECT_FALSE(s->isReused(item(b)));
}

TEST_F(VaultServiceCore, AWriteIsShownAtOnceAndConfirmedByTheCore) {
    const QString id = seed(login("Mail", "Long-and-unique-passphrase-1"));
    auto s = makeService();
    const int version = s->get(id)->version;

    s->toggleFavorite(id);
    // Shown before the core has answered.
    EXPECT_TRUE(s->get(id)->favorite);
    // No events were processed since the toggle, so the core's answer cannot have been handled yet
    // and the write still counts as open.
    EXPECT_EQ(s->writesInFlight(), 1);
    waitUntil([&] { return s->writesInFlight() == 0; });
    EXPECT_TRUE(s->get(id)->favorite);
    // A confirmed write raises the version by one, and the service takes over the new number for
    // its next write.
    EXPECT_EQ(s->get(id)->version, version + 1);
    EXPECT_TRUE(items().reads().getItem(id.toStdString(), std::nullopt).summary.favorite);
    EXPECT_EQ(seen.mutations, 1);
    EXPECT_TRUE(seen.failures.isEmpty());
}

TEST_F(VaultServiceCore, ARefusedWriteIsRolledBackAndReported) {
    const QString id = seed(login("Mail", "Long-and-unique-passphrase-1"));
    auto s = makeService();
    // Changed elsewhere: the service still holds the version before.
    const auto stored = items().reads().getItem(id.toStdString(), std::nullopt).summary;
    // This takes the core from version 1 to 2 while the service still holds 1, so the service's
    // next write names a version that is no longer stored.
    items().writes().setFavorite(id.toStdString(), true, stored.version, std::nullopt);

    s->setWatchtowerIgnored(id, true);
    // The change is shown although it is about to be refused; the rollback comes only with the
    // core's answer.
    EXPECT_TRUE(s->get(id)->watchtowerIgnored);
    waitUntil([&] { return !seen.failures.isEmpty(); });
    EXPECT_FALSE(s->get(id)->watchtowerIgnored);
    EXPECT_EQ(seen.failures[0].itemId, id);
    EXPECT_EQ(seen.failures[0].operation, "setWatchtowerIgnored");
    EXPECT_TRUE(seen.failures[0].error.startsWith("FfiError.versionConflict"))
        << seen.failures[0].error.toStdString();
    // afterMutation is for confirmed writes, so a refused one must not count.
    EXPECT_EQ(seen.mutations, 0);
    // The reload after it shows what the core holds.
    waitUntil([&] { return s->get(id)->favorite; });

    // An edit of a version that is no longer stored fails to its caller and is not shown.
    VaultItem edit = *awaitTask(s->fetchDetail(id));
    // The edit was fetched at version 2 and this write moves the core to 3, so saving the edit
    // conflicts.
    items().writes().setFavorite(id.toStdString(), false, edit.version, std::nullopt);
    edit = edit.copyWith({.title = QStringLiteral("Renamed")});
    EXPECT_EQ(ffiErrorOf(s->updateAndWait(edit)).variant(), Variant::versionConflict);
    EXPECT_EQ(s->get(id)->title, "Mail");
    EXPECT_EQ(items().reads().getItem(id.toStdString(), std::nullopt).summary.title, "Mail");
}

TEST_F(VaultServiceCore, QuickWritesToOneItemAllLandInOrder) {
    const QString id = seed(login("Mail", "Long-and-unique-passphrase-1"));
    const QString other = seed(login("Chat", "Long-and-unique-passphrase-2"));
    auto s = makeService();
    // Fetched at version 1, before the quick writes, so the save has to cope with a version that
    // is old by the time it is sent.
    VaultItem edit = *awaitTask(s->fetchDetail(id));

    // These calls do not wait for each other. Four go to one item and one to another, whose write
    // must neither disturb the first item's order nor raise its version.
    s->toggleFavorite(id);
    s->setArchived(id, true);
    s->toggleFavorite(other);
    s->setAiAccess(id, AiAccess::read);
    s->setWatchtowerIgnored(id, true);
    // Everything is on screen before the first answer.
    EXPECT_TRUE(s->get(id)->favorite && s->get(id)->isArchived() && s->get(id)->aiReadable &&
                s->get(id)->watchtowerIgnored && s->get(other)->favorite);
    // The editor's save queues behind them with the version they leave.
    edit = edit.copyWith(
        {.title = QStringLiteral("Mail (work)"), .password = QStringLiteral("New-passphrase-99")});
    const VaultItem saved = awaitTask(s->updateAndWait(edit));
    settle(*s);

    EXPECT_TRUE(seen.failures.isEmpty());
    EXPECT_EQ(saved.title, "Mail (work)");
    const auto detail = items().reads().getItem(id.toStdString(), std::nullopt);
    EXPECT_EQ(detail.summary.title, "Mail (work)");
    // The edit was copied before any of these flags were set, yet they survive: the save does not
    // write its old flags back.
    EXPECT_TRUE(detail.summary.favorite);
    EXPECT_TRUE(detail.summary.archivedAt.has_value());
    EXPECT_TRUE(detail.summary.aiReadable);
    EXPECT_TRUE(detail.summary.watchtowerIgnored);
    // Version 1 from the create, four quick writes and the save make 6. A lost or repeated write
    // would give another number.
    EXPECT_EQ(detail.summary.version, 6u);
    EXPECT_TRUE(items().reads().getItem(other.toStdString(), std::nullopt).summary.favorite);
    EXPECT_EQ(s->get(id)->version, 6);
    EXPECT_EQ(s->get(id)->title, "Mail (work)");
}

// Writes to many items at once, the editor's saves among them and a reload started in the
// middle: every write the core acknowledged is in the core and on screen afterwards.
TEST_F(VaultServiceCore, NoAcknowledgedWriteIsLostWithManyInFlight) {
    QStringList ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(seed(login(QStringLiteral("Item %1").arg(i),
                                 QStringLiteral("Long-and-unique-passphrase-%1").arg(i))));
    auto s = makeService();
    QList<VaultItem> edits;
    // Items 0, 3, 6 and 9 get an edited title. The details are fetched before any write starts, so
    // each edit carries version 1.
    for (int i = 0; i < 12; i += 3)
        edits.push_back(awaitTask(s->fetchDetail(ids[i]))
                            ->copyWith({.title = QStringLiteral("Edited %1").arg(i)}));

    // The tasks are kept here and awaited only after the reload, so that all the saves are under
    // way together.
    std::vector<QCoro::Task<VaultItem>> saves;
    for (const QString& id : ids)
        s->toggleFavorite(id);
    for (const VaultItem& e : edits)
        saves.push_back(s->updateAndWait(e));
    // The odd items get this write too. Items 3 and 9 therefore have three writes queued, a
    // toggle, a save and this one, and should end at version 4.
    for (int i = 1; i < 12; i += 2)
        s->setWatchtowerIgnored(ids[i], true);
    // The reload starts while writes are open, so its list may hold older rows. It must not put
    // them back over changes that are confirmed later.
    auto reload = s->refresh();
    awaitTask(std::move(reload));
    for (auto& save : saves)
        awaitTask(std::move(save));
    settle(*s);

    EXPECT_TRUE(seen.failures.isEmpty());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // The expected values follow the loops above: every item is a favourite, the odd ones are
        // ignored by the watchtower, and every third has the edited title.
        const auto stored = items().reads().getItem(ids[i].toStdString(), std::nullopt).summary;
        const QString title =
            i % 3 == 0 ? QStringLiteral("Edited %1").arg(i) : QStringLiteral("Item %1").arg(i);
        EXPECT_TRUE(stored.favorite);
        EXPECT_EQ(stored.watchtowerIgnored, i % 2 == 1);
        EXPECT_EQ(QString::fromStdString(stored.title), title);
        const auto shown = s->get(ids[i]);
        ASSERT_TRUE(shown.has_value());
        EXPECT_TRUE(shown->favorite);
        EXPECT_EQ(shown->watchtowerIgnored, i % 2 == 1);
        EXPECT_EQ(shown->title, title);
        // An equal version shows that the service has caught up with the last write and that its
        // next one would not conflict.
        EXPECT_EQ(shown->version, static_cast<int>(stored.version));
    }
}

// The pinyin of Chinese titles is worked out when the list loads, so the filter's first
// keystroke finds it ready; locking forgets it with the items.
TEST_F(VaultServiceCore, ChineseTitlesArePreparedAtLoadAndForgottenOnLock) {
    seed(login(QStringLiteral("银行 Bank"), "Long-and-unique-passphrase-1"));
    seed(login("Mail", "Long-and-unique-passphrase-2"));
    // The cache is shared by the whole process, so entries left by earlier tests would upset the
    // counts below.
    clearPinyinCache();
    auto s = makeService();
    waitUntil([] { return pinyinCachedTexts() == 1; });
    // "yin" is the start of the pinyin of the Chinese title. The count stays at 1 after the
    // search, so the filter added no text of its own, not even for the plain "Mail".
    EXPECT_EQ(s->list({.query = "yin"}).size(), 1);
    EXPECT_EQ(pinyinCachedTexts(), 1);

    // The pinyin is derived from titles, so it has to go when the items do.
    s->clearOnLock();
    EXPECT_EQ(pinyinCachedTexts(), 0);
    EXPECT_TRUE(s->state().isEmpty());
}

// A write the core refuses for its content fails to its caller and changes nothing, in the
// core or on screen.
TEST_F(VaultServiceCore, AWriteWithInvalidContentChangesNothing) {
    const QString id = seed(login("Mail", "Long-and-unique-passphrase-1"));
    auto s = makeService();
    // Only the title is emptied; the version is current, so the refusal comes from the content and
    // not from a conflict.
    const VaultItem edit = awaitTask(s->fetchDetail(id))->copyWith({.title = QString()});
    EXPECT_EQ(ffiErrorOf(s->updateAndWait(edit)).variant(), Variant::invalidInput);
    EXPECT_EQ(s->get(id)->title, "Mail");
    // A refused write uses up no version number.
    EXPECT_EQ(items().reads().getItem(id.toStdString(), std::nullopt).summary.version, 1u);

    EXPECT_EQ(ffiErrorOf(s->createAndWait(login(QString(), "x"))).variant(), Variant::invalidInput);
    EXPECT_EQ(s->state().size(), 1);
    // One failure from the update and one from the create, in that order, though both calls also
    // threw to their caller.
    ASSERT_EQ(seen.failures.size(), 2);
    EXPECT_TRUE(seen.failures[1].error.startsWith("FfiError.invalidInput"));
}

// A write that finds the vault locked sends the app to the lock screen, except while a vault
// is being adopted: then only the change is dropped.
TEST_F(VaultServiceCore, AWriteRefusedByALockedCoreLocksTheAppUnlessAdopting) {
    for (const bool adopting : {false, true}) {
        SCOPED_TRACE(adopting);
        // Run again by hand so that the second round gets a fresh, unlocked vault.
        SetUp();
        const QString id = seed(login("Mail", "Long-and-unique-passphrase-1"));
        // SetUp does not clear these counts, so the first round's would carry over into the
        // second.
        seen = {};
        auto s = makeService();
        seen.adopting = adopting;
        // Only the core is locked here. The service still shows its list and learns of the lock
        // from the refused write.
        account().lockVault();
        s->toggleFavorite(id);
        waitUntil([&] { return s->writesInFlight() == 0; });
        EXPECT_EQ(seen.locked, adopting ? 0 : 1);
        // Normally the whole list is emptied. During an adoption it stays, and only the toggle is
        // taken back.
        EXPECT_EQ(s->state().isEmpty(), !adopting);
        if (adopting) {
            EXPECT_FALSE(s->get(id)->favorite);
        }
        EXPECT_EQ(seen.mutations, 0);
        // The core must be unlocked before it can be read to show that the toggle never reached
        // it.
        account().unlock(services_test::kMasterPassword);
        EXPECT_FALSE(items().reads().getItem(id.toStdString(), std::nullopt).summary.favorite);
    }
}

TEST_F(VaultServiceCore, CreateAnswersTheCoreIdAndAFailedCreateLeavesNothing) {
    auto s = makeService();
    const VaultItem draft = login("New", "Long-and-unique-passphrase-3");
    const QString id = awaitTask(s->createAndWait(draft));
    // The draft's id must not stay in the list beside the core's, or the new item would appear
    // twice.
    EXPECT_NE(id, draft.id);
    ASSERT_TRUE(s->get(id).has_value());
    EXPECT_FALSE(s->get(draft.id).has_value());
    EXPECT_EQ(seen.mutations, 1);

    // An unknown vault makes the core refuse the create, after which neither the draft's id nor
    // any other new row may remain.
    VaultItem elsewhere = login("Nowhere", "Long-and-unique-passphrase-4");
    elsewhere.vaultId = "no-such-vault";
    // Started just before the call, so that the count of log lines covers this failure alone.
    fakes::LogCapture log;
    EXPECT_EQ(ffiErrorOf(s->createAndWait(elsewhere)).variant(), Variant::notFound);
    EXPECT_FALSE(s->get(elsewhere.id).has_value());
    EXPECT_EQ(s->state().size(), 1);
    EXPECT_EQ(log.filter("[Tessaro] vault create failed: FfiError.notFound").size(), 1);
    ASSERT_EQ(seen.failures.size(), 1);
    EXPECT_EQ(seen.failures[0].operation, "createAndWait");
}

TEST_F(VaultServiceCore, ALockedCoreEmptiesTheListUnlessAVaultIsBeingAdopted) {
    for (const bool adopting : {false, true}) {
        SCOPED_TRACE(adopting);
        SetUp();
        seed(login("Mail", "Long-and-unique-passphrase-1"));
        seen = {};
        auto s = makeService();
        ASSERT_EQ(s->state().size(), 1);
        // Set only after the first load, so both rounds start from the same filled list.
        seen.adopting = adopting;
        account().lockVault();
        fakes::LogCapture log;
        awaitTask(s->refresh());
        EXPECT_EQ(s->state().isEmpty(), !adopting);
        // Once per refused call.
        EXPECT_EQ(seen.locked, adopting ? 0 : 1);
        // A locked vault is reported as such, not logged as a failure.
        EXPECT_TRUE(log.filter("load failed").isEmpty());
        EXPECT_FALSE(awaitTask(s->fetchDetail(QStringLiteral("any"))).has_value());
        EXPECT_TRUE(awaitTask(s->searchDeepIds(QStringLiteral("mail"))).isEmpty());
        // One from the reload, one from fetchDetail and one from searchDeepIds. The last two
        // answer with nothing instead of throwing, so the callback is how the app learns of the
        // lock.
        EXPECT_EQ(seen.locked, adopting ? 0 : 3);
    }
}

TEST_F(VaultServiceCore, ADamagedRowIsLeftOutAndFailsOnItsOwn) {
    const QString good = seed(login("Good", "Long-and-unique-passphrase-1"));
    const QString bad = seed(login("Bad", "Long-and-unique-passphrase-2"));
    // The bad row gets the good row's head, which is intact but belongs to another id. The first
    // parameter is the source row and the second the row that is overwritten.
    account().store().write([&](core::store::Database& db) {
        db.run("UPDATE items SET head = (SELECT head FROM items WHERE id = ?) WHERE id = ?",
               good.toStdString(), bad.toStdString());
    });
    // The SQL went past the item code, so that code has to drop what it may still hold of the
    // rows.
    items().housekeeping().invalidate();
    auto s = makeService();
    ASSERT_EQ(s->state().size(), 1);
    EXPECT_EQ(s->state()[0].id, good);
    fakes::LogCapture log;
    // The read of a damaged item answers with nothing and leaves one log line; it does not throw
    // to the caller.
    EXPECT_FALSE(awaitTask(s->fetchDetail(bad)).has_value());
    EXPECT_EQ(log.filter("[Tessaro] FfiVaultService fetchDetail failed: FfiError.corrupted").size(),
              1);
    EXPECT_TRUE(awaitTask(s->fetchDetail(good)).has_value());
    // Damage must not be taken for a lock, which would empty the list and hide the good item.
    EXPECT_EQ(seen.locked, 0);
}

TEST_F(VaultServiceCore, ReadsOfOneItemAndItsSideData) {
    const QString id = seed(login("Mail", "Long-and-unique-passphrase-1"));
    auto s = makeService();

    // Unlike a row of the list, the detail carries the password. It also carries the version that
    // the update below is checked against.
    const VaultItem detail = *awaitTask(s->fetchDetail(id));
    EXPECT_EQ(detail.password, "Long-and-unique-passphrase-1");
    EXPECT_EQ(detail.vaultId, "default");
    const VaultItem renamed =
        awaitTask(s->updateAndWait(detail.copyWith({.title = QStringLiteral("Mail 2")})));
    EXPECT_EQ(renamed.title, "Mail 2");

    const auto history = awaitTask(s->listHistory(id));
    // The history holds replaced versions, not the current one: after a single update that is
    // version 1 alone.
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].version, 1);
    EXPECT_EQ(awaitTask(s->getHistoryDetail(id, 1, std::nullopt))->title, "Mail");
    // The old title is back in the list as soon as the restore has answered, without a reload.
    EXPECT_EQ(awaitTask(s->restoreVersion(id, 1)).title, "Mail");
    EXPECT_EQ(s->get(id)->title, "Mail");
    EXPECT_TRUE(awaitTask(s->listHistory(QStringLiteral("gone"))).isEmpty());
    // An unknown version gives no value and an unknown item an empty history, so neither is an
    // error to the caller.
    EXPECT_FALSE(awaitTask(s->getHistoryDetail(id, 99, std::nullopt)).has_value());

    const AttachmentMeta att = awaitTask(s->addAttachment(id, "plan", "a.txt", "text/plain"));
    // The four bytes of "plan".
    EXPECT_EQ(att.size, 4);
    EXPECT_EQ(awaitTask(s->readAttachment(id, att.id)), "plan");
    EXPECT_EQ(awaitTask(s->fetchDetail(id))->attachments, QList<AttachmentMeta>{att});
    awaitTask(s->removeAttachment(id, att.id));
    // Reading a removed attachment throws, unlike fetchDetail, which answers with nothing.
    EXPECT_EQ(ffiErrorOf(s->readAttachment(id, att.id)).variant(), Variant::notFound);

    // A query of blanks alone finds nothing instead of matching every item. The next one matches
    // the notes, which the rows of the list do not hold.
    EXPECT_TRUE(awaitTask(s->searchDeepIds(QStringLiteral("   "))).isEmpty());
    EXPECT_EQ(awaitTask(s->searchDeepIds(QStringLiteral("notes of"))), QSet<QString>{id});

    // The record names the item by id only. The title in the entry read back belongs to that id.
    core().aiLog().record({0, "claude-code", id.toStdString(), "vault_get", "password", "ok"});
    const auto log = awaitTask(s->aiAccessLog());
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].itemTitle, "Mail");
    EXPECT_EQ(log[0].client, "claude-code");
    EXPECT_EQ(log[0].field, "password");
    EXPECT_EQ(log[0].detail, "ok");

    const QString bundle = awaitTask(s->exportEncryptedBundle("bundle password"));
    // An import adds items and does not merge them: the bundle's one item comes in beside the
    // original, which makes two.
    EXPECT_EQ(awaitTask(s->importEncryptedBundle(bundle, "bundle password")), 1);
    EXPECT_EQ(s->state().size(), 2);
    EXPECT_EQ(ffiErrorOf(s->importEncryptedBundle(bundle, "wrong")).variant(),
              Variant::invalidCredentials);
}

TEST_F(VaultServiceCore, TrashMovesRemindersAndUses) {
    const QString id = seed(login("Mail", "Long-and-unique-passphrase-1"));
    const QString other = seed(login("Chat", "Long-and-unique-passphrase-2"));
    account().createNamedVault("work", "Work", "");
    auto s = makeService();

    s->deleteItem(id);
    // Checked before and after settle(): first the optimistic change, then the state the core
    // gives back.
    EXPECT_TRUE(s->get(id)->isInTrash());
    settle(*s);
    EXPECT_TRUE(s->get(id)->isInTrash());
    s->restore(id);
    EXPECT_FALSE(s->get(id)->isInTrash());
    settle(*s);
    EXPECT_FALSE(s->get(id)->isInTrash());

    const ItemReminder reminder{.kind = ReminderKind::expiry,
                                .dueAt = QDateTime::currentDateTime().addDays(40),
                                .leadDays = 10};
    s->setReminder(id, reminder);
    EXPECT_EQ(s->get(id)->reminderDueAt, reminder.dueAt);
    EXPECT_EQ(s->get(id)->reminderLeadDays, 10);
    settle(*s);
    // After the reload the date has been through the core, so it is compared as a point in time in
    // milliseconds.
    EXPECT_EQ(s->get(id)->reminderDueAt->toMSecsSinceEpoch(), reminder.dueAt->toMSecsSinceEpoch());
    EXPECT_TRUE(awaitTask(s->fetchDetail(id))->reminder.has_value());

    // A use keeps the version, so the next write does not conflict.
    const int version = s->get(id)->version;
    awaitTask(s->recordUse(id));
    EXPECT_TRUE(s->get(id)->lastUsedAt.has_value());
    EXPECT_EQ(items().reads().getItem(id.toStdString(), std::nullopt).summary.version,
              uint32_t(version));
    // The toggle sends the version the service holds. Had the use raised it in the core, this
    // write would be refused.
    s->toggleFavorite(id);
    settle(*s);
    EXPECT_TRUE(seen.failures.isEmpty());

    awaitTask(s->moveItem(other, "work"));
    // This service lists one vault, so a moved item leaves its list, while listAllVaultItems()
    // still counts it.
    EXPECT_FALSE(s->get(other).has_value());
    const auto everywhere = awaitTask(s->listAllVaultItems());
    EXPECT_EQ(everywhere.size(), 2);
    EXPECT_EQ(s->state().size(), 1);

    s->permanentlyDelete(id);
    EXPECT_FALSE(s->get(id).has_value());
    settle(*s);
    EXPECT_TRUE(s->state().isEmpty());
    EXPECT_EQ(ffiErrorOf(vault::getItem(id, std::nullopt)).variant(), Variant::notFound);
    EXPECT_TRUE(seen.failures.isEmpty());
}

// The read for the reminder notifications gives, over every vault, exactly the items of the
// whole read that carry a reminder, with their vault, reminder and trash state.
TEST_F(VaultServiceCore, TheRemindersOfEveryVaultAreThoseOfTheWholeList) {
    account().createNamedVault("work", "Work", "");
    const QString here = seed(login("Mail", "Long-and-unique-passphrase-1"));
    const QString trashed = seed(login("Old", "Long-and-unique-passphrase-2"));
    const QString plain = seed(login("Chat", "Long-and-unique-passphrase-3"));
    const QString away = seed(login("Desk", "Long-and-unique-passphrase-4"), QString("work"));
    auto s = makeService();
    // With no reminder set the read is empty, so what it finds later comes from the three
    // reminders below.
    EXPECT_TRUE(awaitTask(s->listAllVaultReminders()).isEmpty());

    const QDateTime due = QDateTime::currentDateTime().addDays(20);
    s->setReminder(here, ItemReminder{.kind = ReminderKind::expiry, .dueAt = due, .leadDays = 7});
    s->setReminder(trashed, ItemReminder{.kind = ReminderKind::expiry, .dueAt = due.addDays(3)});
    // The reminder is confirmed before the item goes to the trash, which shows that trashing keeps
    // it.
    settle(*s);
    s->deleteItem(trashed);
    settle(*s);
    // This item lies in "work", outside the service's list, so its reminder is written straight to
    // the core with the version just read there.
    const auto awayItem = items().reads().getItem(away.toStdString(), "work").summary;
    core::items::ReminderDto reminder;
    reminder.dueAt = due.addDays(9).toMSecsSinceEpoch();
    items().writes().setReminder(away.toStdString(), reminder, awayItem.version, "work");

    QList<VaultItem> expected;
    for (const VaultItem& i : awaitTask(s->listAllVaultItems())) {
        if (i.reminderDueAt)
            expected.push_back(i);
    }
    // The items here, in the trash and in "work". The fixed count keeps the comparison below from
    // passing on two empty lists.
    ASSERT_EQ(expected.size(), 3);
    const QList<VaultItem> found = awaitTask(s->listAllVaultReminders());
    ASSERT_EQ(found.size(), expected.size());
    for (qsizetype k = 0; k < found.size(); ++k) {
        SCOPED_TRACE(expected[k].title.toStdString());
        // Compared place by place, so both reads must also agree on the order of the items.
        EXPECT_EQ(found[k].id, expected[k].id);
        EXPECT_EQ(found[k].vaultId, expected[k].vaultId);
        EXPECT_EQ(found[k].reminderDueAt, expected[k].reminderDueAt);
        EXPECT_EQ(found[k].reminderLeadDays, expected[k].reminderLeadDays);
        EXPECT_EQ(found[k].deletedAt, expected[k].deletedAt);
        EXPECT_NE(found[k].id, plain);
    }
    const auto inTrash = std::find_if(found.begin(), found.end(),
                                      [&](const VaultItem& i) { return i.id == trashed; });
    ASSERT_NE(inTrash, found.end());
    EXPECT_TRUE(inTrash->isInTrash());

    // Locked, the read fails as the whole read does.
    account().lockVault();
    // The error reaches the caller, who could not otherwise tell a locked vault from one without
    // reminders.
    EXPECT_EQ(ffiErrorOf(s->listAllVaultReminders()).variant(), Variant::notUnlocked);
}

// The App's own writes fold into the list what they changed and read nothing else back: an
// item changed behind the service's back keeps its old entry until the next reload brings it.
TEST_F(VaultServiceCore, OwnWritesTouchOnlyTheirItemAndOutsideChangesComeWithTheReload) {
    const QString edited = seed(login("Mail", "Long-and-unique-passphrase-1"));
    const QString trashed = seed(login("Chat", "Long-and-unique-passphrase-2"));
    const QString moved = seed(login("Wiki", "Long-and-unique-passphrase-3"));
    const QString outside = seed(login("Shop", "Long-and-unique-passphrase-4"));
    account().createNamedVault("work", "Work", "");
    // Two services over one core, one for a single vault and one for all. Both load before the
    // outside change, so both hold the title "Shop".
    auto s = makeService();
    auto everywhere = makeService(true);

    // Changed by another program (the command-line tool, say).
    VaultItem changed = login("Shop renamed", "Long-and-unique-passphrase-4");
    awaitTask(vault::updateItem(outside, 1, mapping::itemToInput(changed), std::nullopt));
    // The old title is the probe: any reload of the whole list would replace it with "Shop
    // renamed".
    const auto untouched = [&] {
        EXPECT_EQ(s->get(outside)->title, "Shop") << "the list was read again";
    };

    VaultItem mail = *awaitTask(s->fetchDetail(edited));
    mail.title = "Mail (work)";
    EXPECT_EQ(awaitTask(s->updateAndWait(mail)).title, "Mail (work)");
    EXPECT_EQ(s->get(edited)->version, 2);
    untouched();

    const auto writesDone = [&] { waitUntil([&] { return s->writesInFlight() == 0; }); };
    struct Step {
        const char* what;
        std::function<void()> run;
        std::function<bool()> listed;  // what the list shows after the core confirmed
        std::function<bool()> stored;  // what the core holds
    };
    const auto inTrash = [&](const QString& id) {
        return items()
            .reads()
            .getItem(id.toStdString(), std::nullopt)
            .summary.deletedAt.has_value();
    };
    // The order matters: trash, restore and remove act on one item, each starting from the state
    // the step before it left.
    const std::vector<Step> steps = {
        {"trash", [&] { s->deleteItem(trashed); }, [&] { return s->get(trashed)->isInTrash(); },
         [&] { return inTrash(trashed); }},
        {"restore", [&] { s->restore(trashed); }, [&] { return !s->get(trashed)->isInTrash(); },
         [&] { return !inTrash(trashed); }},
        {"remove", [&] { s->permanentlyDelete(trashed); },
         [&] { return !s->get(trashed).has_value(); },
         [&] {
             return ffiErrorOf(vault::getItem(trashed, std::nullopt)).variant() ==
                    Variant::notFound;
         }},
        {"move", [&] { awaitTask(s->moveItem(moved, "work")); },
         [&] { return !s->get(moved).has_value(); },
         [&] { return awaitTask(vault::getItem(moved, QString("work"))).summary.title == "Wiki"; }},
    };
    for (const Step& step : steps) {
        step.run();
        // Waits for the confirmations only. settle() would reload the list, bring in the outside
        // change and make untouched() fail.
        writesDone();
        EXPECT_TRUE(step.listed()) << step.what;
        EXPECT_TRUE(step.stored()) << step.what;
        untouched();
    }
    EXPECT_EQ(s->get(edited)->title, "Mail (work)");
    EXPECT_TRUE(seen.failures.isEmpty());

    // The list of every vault keeps a moved item, under its new vault, read alone.
    awaitTask(everywhere->moveItem(edited, "work"));
    ASSERT_TRUE(everywhere->get(edited).has_value());
    EXPECT_EQ(everywhere->get(edited)->vaultId, QString("work"));
    // This service loaded the item as "Mail" and the edit went through the other one, so the new
    // title shows that the move read the item again from the core.
    EXPECT_EQ(everywhere->get(edited)->title, "Mail (work)");
    // The other rows were not read with it, so the outside change is still missing here.
    EXPECT_EQ(everywhere->get(outside)->title, "Shop");

    awaitTask(s->refresh());
    // Only an explicit reload brings the outside change into the list.
    EXPECT_EQ(s->get(outside)->title, "Shop renamed");
    // Of the four items, one was removed for good and two now lie in "work", which leaves the
    // renamed one.
    EXPECT_EQ(s->state().size(), 1);  // the edited item went to "work" too
}

}  // namespace
