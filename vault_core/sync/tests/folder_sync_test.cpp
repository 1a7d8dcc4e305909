// Two cores syncing through a local folder: joining, changes both ways,
// conflicts, deletions, attachments, the sealed location, and the errors of
// a location that was tampered with, lost its index or holds another vault.

#include <gtest/gtest.h>

#include <fstream>

#include "testing/sync/sync_test_support.h"
#include "vault_core/sync/remote_format.h"

namespace core::sync::testing {
namespace {

using Kind = CoreError::Kind;

// Each test starts with a holding a vault already pointed at the shared folder and b holding none,
// since bootstrap refuses a device that has a vault. Nothing is published until a's first sync, so
// a test adds items on a, calls a.syncNow(), and then join(). After that the devices meet through
// the files in the folder, and the order of the syncNow calls decides who publishes first and who
// has to merge. Some tests change, remove or rename those files between two runs, then put them
// right to show that the next run recovers.
class FolderSync : public ::testing::Test {
protected:
    void SetUp() override {
        a.account->createVault("correct horse");
        // The third argument is the conflict strategy and the fourth the vault. With no strategy
        // given, conflicts settle themselves, which the concurrent edit test relies on; the manual
        // test has to ask for "manual".
        a.sync->configureFolder(kLocalFolder, folder(), std::nullopt, std::nullopt);
    }

    // A folder below the temporary directory, so that a test can rename it to "Tessaro-unmounted"
    // and still stay inside that directory.
    std::string folder() const { return (location.path() / "Tessaro").string(); }

    // b joins the vault that a published.
    void join() {
        BootstrapRequest r;
        r.provider = kLocalFolder;
        r.folder = folder();
        r.masterPassword = "correct horse";
        b.sync->bootstrap(r);
    }

    // The one file under the vault folder whose name starts with `prefix`.
    std::filesystem::path fileOf(const std::string& prefix) {
        // The match may sit anywhere in the name relative to the vault folder, so "/items/" finds
        // a file in a nested folder. The first match is returned, so a caller that needs a
        // particular file must pass text that only its name contains.
        for (const auto& [name, bytes] : filesUnder(folder())) {
            if (name.find(prefix) != std::string::npos)
                return std::filesystem::path(folder()) / name;
        }
        // A fatal assertion cannot be used in a function that returns a value, so this marks the
        // test as failed and hands back an empty path.
        ADD_FAILURE() << "no file " << prefix;
        return {};
    }

    // Declared before the devices because members are destroyed in reverse order: both devices are
    // gone before the folder they sync with.
    testkit::TempDir location;
    Device a;
    Device b;
};

TEST_F(FolderSync, AJoinedDeviceGetsEverythingAndChangesTravelBothWays) {
    a.add("Mail", "mail-secret-1");
    const auto bank = a.add("Bank", "bank-secret-1");
    a.items->attachments().addAttachment(bank.id, "card.txt", "text/plain",
                                         std::vector<uint8_t>{'p', 'i', 'n', '1'}, std::nullopt);
    const auto first = a.syncNow();
    // Mail and Bank make two; the attachment on Bank is not counted as an upload of its own.
    EXPECT_EQ(first.uploaded, 2u);
    EXPECT_FALSE(first.noChanges);

    join();
    ASSERT_TRUE(b.account->isUnlocked());
    auto onB = b.byTitle();
    ASSERT_EQ(onB.size(), 2u);
    EXPECT_EQ(passwordOf(onB.at("Mail")), "mail-secret-1");
    ASSERT_EQ(onB.at("Bank").attachments.size(), 1u);
    // The item id is the one a was given, so this also shows that joining keeps item ids, and that
    // the attachment's content arrives along with its entry.
    EXPECT_EQ(b.items->attachments().readAttachment(bank.id, onB.at("Bank").attachments[0].id,
                                                    std::nullopt),
              (std::vector<uint8_t>{'p', 'i', 'n', '1'}));
    EXPECT_EQ(b.account->accountFingerprint(), a.account->accountFingerprint());

    // b edits one, trashes one, adds one; a takes all three.
    b.edit("Mail", "mail-secret-2");
    // onB was read before the edit above, but the id in it still names the same item. deleteItem
    // moves the item to the trash; it does not purge it.
    b.items->writes().deleteItem(onB.at("Bank").summary.id, std::nullopt);
    b.add("Wifi", "wifi-secret");
    const auto fromB = b.syncNow();
    // The edit, the trashing and the new item are each an upload, so the trashed Bank counts both
    // here and in remoteTrashed. The run on a mirrors this with three downloads, one of them also
    // a local trashing.
    EXPECT_EQ(fromB.uploaded, 3u);
    EXPECT_EQ(fromB.remoteTrashed, 1u);

    const auto toA = a.syncNow();
    EXPECT_EQ(toA.downloaded, 3u);
    EXPECT_EQ(toA.localTrashed, 1u);
    const auto onA = a.byTitle();
    EXPECT_EQ(passwordOf(onA.at("Mail")), "mail-secret-2");
    EXPECT_TRUE(onA.at("Bank").summary.deletedAt.has_value());
    EXPECT_EQ(passwordOf(onA.at("Wifi")), "wifi-secret");
    // The replaced content is kept as an earlier version.
    EXPECT_EQ(a.items->versions().listItemHistory(onA.at("Mail").summary.id, std::nullopt).size(),
              1u);

    // Nothing new on either side.
    EXPECT_TRUE(a.syncNow().noChanges);
    // a's last run with changes only took from b, so it left nothing at the location for b to
    // fetch.
    EXPECT_TRUE(b.syncNow().noChanges);
    EXPECT_EQ(a.sync->status(std::nullopt).lastError, std::nullopt);
}

TEST_F(FolderSync, APermanentDeletionTrashesTheOtherCopyAndALocalPurgeIsNotResurrected) {
    const auto gone = a.add("Old", "old-secret");
    a.syncNow();
    join();
    a.items->writes().permanentlyDeleteItem(gone.id, std::nullopt);
    // A purge on a is reported as a trashing at the location. The other device then moves its copy
    // to the trash and does not destroy it.
    EXPECT_EQ(a.syncNow().remoteTrashed, 1u);
    const auto onB = b.syncNow();
    EXPECT_EQ(onB.localTrashed, 1u);
    EXPECT_TRUE(b.byTitle().at("Old").summary.deletedAt.has_value());
    // b's trashed copy stays b's: it does not come back to a.
    b.syncNow();
    // b has to run first: whatever it publishes about its trashed copy is then at the location
    // when a looks. In the other order the check below would prove nothing.
    a.syncNow();
    // byTitle also lists trashed items, as the check on b above shows, so an empty result means
    // that not even a trashed copy came back.
    EXPECT_TRUE(a.byTitle().empty());
}

TEST_F(FolderSync, ConcurrentEditsAreDecidedByTheLaterChangeAndTheOtherIsKept) {
    a.add("Mail", "base");
    a.syncNow();
    join();
    // Gives both devices the same time before they edit, so that the 5000 added on b puts its
    // change after a's.
    b.clock = a.clock;
    a.edit("Mail", "from-a");
    b.tick(5000);
    b.edit("Mail", "from-b");  // later
    // a publishes first, so the conflict is met on b. That is why the losing version is looked for
    // in b's history further down.
    a.syncNow();
    const auto onB = b.syncNow();
    EXPECT_EQ(onB.autoResolved, 1u);
    // The winner is b's own version, so resolving the conflict means sending it out; a then has a
    // plain download and no conflict of its own.
    EXPECT_EQ(onB.uploaded, 1u);
    EXPECT_EQ(a.syncNow().downloaded, 1u);
    EXPECT_EQ(passwordOf(a.byTitle().at("Mail")), "from-b");
    EXPECT_EQ(passwordOf(b.byTitle().at("Mail")), "from-b");
    // The losing change is on b as an alternative version, not lost.
    const auto id = b.byTitle().at("Mail").summary.id;
    bool keptLoser = false;
    for (const auto& h : b.items->versions().listItemHistory(id, std::nullopt)) {
        // Entries without alt are the ordinary history. An alternative is addressed by its version
        // and its alt together, so both go into the lookup.
        if (h.alt && passwordOf(b.items->versions().getItemHistory(id, h.version, h.alt,
                                                                   std::nullopt)) == "from-a") {
            keptLoser = true;
        }
    }
    EXPECT_TRUE(keptLoser);
}

TEST_F(FolderSync, ManualConflictsWaitForTheUsersDecision) {
    a.sync->configureFolder(kLocalFolder, folder(), std::string("manual"), std::nullopt);
    a.add("Mail", "base");
    a.syncNow();
    join();
    // Possible only after joining, because b has no vault to configure before that.
    b.sync->configureFolder(kLocalFolder, folder(), std::string("manual"), std::nullopt);
    // Brings both sides into step before the edits, so that the one conflict below comes from the
    // two edits alone.
    b.syncNow();
    a.edit("Mail", "from-a");
    b.edit("Mail", "from-b");
    a.syncNow();
    const auto pending = b.syncNow();
    ASSERT_EQ(pending.pendingConflicts, 1u);
    // Fatal, because the first entry is read by index below.
    ASSERT_EQ(pending.conflicts.size(), 1u);
    EXPECT_EQ(pending.conflicts[0].title, "Mail");
    EXPECT_EQ(b.sync->status(std::nullopt).pendingCount, 1u);
    EXPECT_EQ(passwordOf(b.byTitle().at("Mail")), "from-b");  // nothing decided
    // Still pending on the next run.
    EXPECT_EQ(b.syncNow().pendingConflicts, 1u);

    // "remote" is seen from the device that decides: b drops its own edit and takes a's, which is
    // why the run counts one download.
    const auto decided = b.syncNow({{pending.conflicts[0].itemId, "remote"}});
    EXPECT_EQ(decided.pendingConflicts, 0u);
    EXPECT_EQ(decided.downloaded, 1u);
    EXPECT_EQ(passwordOf(b.byTitle().at("Mail")), "from-a");
    EXPECT_EQ(b.sync->status(std::nullopt).pendingCount, 0u);
    // No item "x" exists and no conflict is pending, yet the message is about the word "mine": the
    // decision's wording is checked in its own right.
    EXPECT_EQ(describeError([&] {
                  b.syncNow({{"x", "mine"}});
              }),
              "FfiError.invalidInput(field0: a conflict decision is \"local\" or \"remote\", not "
              "\"mine\")");
}

TEST_F(FolderSync, NothingAtTheLocationIsInTheClear) {
    const auto item = a.add("Marker-Title-7731", "Marker-Password-7731");
    auto in = loginItem("Marker-Title-7731", "Marker-Password-7731", "Marker-Note-7731");
    // The note enters with this update, so its marker is searched for as well. The version from
    // createItem goes along with the changed content.
    a.items->writes().updateItem(item.id, item.version, in, std::nullopt);
    a.items->attachments().addAttachment(
        item.id, "Marker-File-7731.txt", "text/plain",
        std::vector<uint8_t>{'M', 'a', 'r', 'k', 'e', 'r', '-', 'B', 'l', 'o', 'b'}, std::nullopt);
    a.syncNow();
    const auto files = filesUnder(folder());
    // A nearly empty folder would pass the search below without proving anything.
    ASSERT_GE(files.size(), 4u);
    for (const auto& [name, bytes] : files) {
        for (const char* marker : {"Marker-Title", "Marker-Password", "Marker-Note", "Marker-File",
                                   "Marker-Blob", "ann@example.com", "correct horse"}) {
            EXPECT_EQ(bytes.find(marker), std::string::npos) << marker << " in " << name;
            // File names are searched too, since a title used as a name would give it away however
            // well the content is sealed.
            EXPECT_EQ(name.find(marker), std::string::npos) << marker << " in the name " << name;
        }
    }
    // The layout the desktop's watch relies on.
    bool manifest = false, itemFile = false;
    for (const auto& [name, bytes] : files) {
        manifest |= name.find("sync.manifest") != std::string::npos;
        itemFile |= name.find("/items/") != std::string::npos;
    }
    EXPECT_TRUE(manifest && itemFile);
}

TEST_F(FolderSync, ATamperedItemFileIsRefusedAndNeverMerged) {
    a.add("Mail", "original");
    a.syncNow();
    join();
    a.edit("Mail", "changed");
    a.syncNow();
    // Someone changes one byte of the new item file.
    const auto path = fileOf("/items/");
    // fileOf returns a full path while filesUnder is keyed by names relative to the folder, hence
    // the conversion.
    std::string bytes = filesUnder(folder()).at(std::filesystem::relative(path, folder()).string());
    // Flips the lowest bit of the middle byte, for example byte 100 of 200. The length stays the
    // same, so only a check of the content can notice.
    bytes[bytes.size() / 2] ^= 1;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    // One bad item file does not fail the run: it becomes a warning, and b keeps the content it
    // had. A damaged index, tested next, fails the whole run.
    const auto log = b.syncNow();
    EXPECT_EQ(log.downloaded, 0u);
    ASSERT_EQ(log.warnings.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks that the warning begins
    // with "download ".
    EXPECT_EQ(log.warnings[0].rfind("download ", 0), 0u) << log.warnings[0];
    EXPECT_NE(log.warnings[0].find("integrity check failed"), std::string::npos);
    EXPECT_EQ(passwordOf(b.byTitle().at("Mail")), "original");
    // Once the file is right again (the other device rewrites it), it comes through.
    a.edit("Mail", "again");
    a.syncNow();
    EXPECT_EQ(b.syncNow().downloaded, 1u);
    EXPECT_EQ(passwordOf(b.byTitle().at("Mail")), "again");
}

TEST_F(FolderSync, ASwappedOrTruncatedIndexFailsTheRunAndChangesNothing) {
    a.add("Mail", "m");
    a.add("Bank", "b");
    a.syncNow();
    join();
    // Published but not yet taken by b, so each failing run below has something it could wrongly
    // merge.
    a.add("Wifi", "w");
    a.syncNow();
    const auto manifestPath = fileOf("sync.manifest");
    const std::string good =
        filesUnder(folder()).at(std::filesystem::relative(manifestPath, folder()).string());
    const auto before = b.byTitle();
    for (const std::string& bad :
         {good.substr(0, good.size() / 2), std::string(good.size(), 'x')}) {
        // The temporary stream is closed at the end of this statement, so the damaged index is on
        // disk before b syncs. One variant is cut to half, the other keeps the length but holds
        // only 'x'.
        std::ofstream(manifestPath, std::ios::binary | std::ios::trunc) << bad;
        const auto e = errorOf([&] { b.syncNow(); });
        EXPECT_EQ(e.kind(), Kind::corrupted) << describe(e);
        EXPECT_NE(e.message().find("integrity check failed"), std::string::npos) << e.message();
        EXPECT_EQ(b.byTitle().size(), before.size());
    }
    std::ofstream(manifestPath, std::ios::binary | std::ios::trunc) << good;
    // Wifi still arrives, so the failed runs did not mark it as seen.
    EXPECT_EQ(b.syncNow().downloaded, 1u);
}

TEST_F(FolderSync, TheKeyFileIsChecked) {
    a.add("Mail", "m");
    a.syncNow();
    const auto keyPath = std::filesystem::path(folder()) / remote::kKeyFileName;
    const std::string good = filesUnder(folder()).at(remote::kKeyFileName);
    auto file = remote::decodeKeyFile(std::vector<uint8_t>(good.begin(), good.end()));

    // Writes the tag just as it stands in f, so a changed body goes out with its old tag. Each
    // case below starts from a fresh copy of the good file and differs from it in one respect.
    auto write = [&](const remote::KeyFile& f) {
        const auto bytes = remote::encodeKeyFile(f);
        std::ofstream(keyPath, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    // Written by a version that does not tag it.
    remote::KeyFile untagged = file;
    untagged.tag.reset();
    write(untagged);
    EXPECT_NE(describeError([&] { a.syncNow(); }).find("lost its version tag"), std::string::npos);
    // Changed behind the tag: another salt would make the next device derive another key.
    remote::KeyFile changed = file;
    changed.body.kdfSalt[0] ^= 1;
    write(changed);
    EXPECT_NE(describeError([&] { a.syncNow(); }).find("version tag does not match"),
              std::string::npos);
    // Another account's key file: the location holds another vault.
    remote::KeyFile foreign = file;
    foreign.body.accountId = "another-account";
    write(foreign);
    // The old tag does not fit this body either, yet the answer is foreignVault: another account
    // is reported as such and not as a tag mismatch.
    EXPECT_EQ(describeError([&] { a.syncNow(); }), "FfiError.foreignVault()");
    EXPECT_NE(a.sync->status(std::nullopt).lastError->find("foreignVault"), std::string::npos);
    write(file);
    // With the original file back the run finds nothing to do, so the refused runs left no
    // half-done changes.
    EXPECT_TRUE(a.syncNow().noChanges);
}

TEST_F(FolderSync, ALostIndexIsReportedUntilThisDeviceRepublishesIt) {
    a.add("Mail", "m");
    a.syncNow();
    join();
    b.add("Only on b", "b");
    // a does not sync after this, so it never learns of b's item; the republished index below
    // lacks it for that reason.
    b.syncNow();
    const auto onlyOnB = b.byTitle().at("Only on b").summary.id;
    std::filesystem::remove(fileOf("sync.manifest"));

    const auto e = errorOf([&] { a.syncNow(); });
    EXPECT_EQ(e.kind(), Kind::remoteIndexLost);
    // a has synced once and saw generation 1. What b published later does not count, since a never
    // read it.
    EXPECT_EQ(e.number(), 1u);  // the generation of the index this device last saw
    const auto status = a.sync->status(std::nullopt);
    EXPECT_NE(status.lastError->find("remote index is gone"), std::string::npos);

    // a republishes what it can see; "Only on b" is not part of it.
    a.tick();
    // Drops a's memory of the index it last saw, so the next run can publish a new one where the
    // run above refused.
    a.sync->resetRemoteIndexAnchor(std::nullopt);
    const auto republished = a.syncNow();
    EXPECT_EQ(republished.uploaded, 1u);
    EXPECT_EQ(a.syncNow().noChanges, true);
    // b treats the item a could not see as deleted: into its trash, nothing lost.
    const auto onB = b.syncNow();
    EXPECT_EQ(onB.localTrashed, 1u);
    EXPECT_TRUE(b.items->reads().getItem(onlyOnB, std::nullopt).summary.deletedAt.has_value());
}

TEST_F(FolderSync, JoiningRefusesWhatItCannotJoin) {
    BootstrapRequest r;
    r.provider = kLocalFolder;
    r.folder = folder();
    r.masterPassword = "correct horse";
    // Nothing published yet.
    EXPECT_EQ(describeError([&] { b.sync->bootstrap(r); }), "FfiError.notFound()");
    a.add("Mail", "m");
    a.syncNow();
    r.masterPassword = "wrong";
    EXPECT_EQ(describeError([&] { b.sync->bootstrap(r); }), "FfiError.invalidCredentials()");
    // The failed attempt leaves no account behind, so b can try again with the same request.
    EXPECT_FALSE(b.account->accountExists());
    // A second vault of the account at the same place: the user picks one.
    a.account->createNamedVault("work", "Work", "");
    a.sync->configureFolder(kLocalFolder, folder(), std::nullopt, std::string("work"));
    a.sync->syncNow(std::string("work"));
    r.masterPassword = "correct horse";
    const std::string multiple = describeError([&] { b.sync->bootstrap(r); });
    EXPECT_NE(multiple.find("MULTIPLE_VAULTS:"), std::string::npos) << multiple;
    // The description may hold an earlier colon, so the search starts at "MULTIPLE". From
    // "...MULTIPLE_VAULTS:id1,id2)" this leaves "id1,id2)", and the cut at the first comma gives
    // "id1".
    const std::string ids = multiple.substr(multiple.find(':', multiple.find("MULTIPLE")) + 1);
    r.targetVault = ids.substr(0, ids.find(','));
    b.sync->bootstrap(r);
    EXPECT_TRUE(b.account->isUnlocked());
    // And a device that has a vault cannot join another.
    EXPECT_EQ(describeError([&] { b.sync->bootstrap(r); }), "FfiError.alreadyExists()");
}

TEST_F(FolderSync, AnUnreachableOrUnconfiguredLocationSaysSo) {
    EXPECT_EQ(describeError([&] {
                  // Without a vault b could fail for a different reason, so one is made first.
                  b.account->createVault("x");
                  b.syncNow();
              }),
              "FfiError.invalidInput(field0: sync not configured)");
    a.add("Mail", "m");
    a.syncNow();
    std::filesystem::rename(folder(), folder() + "-unmounted");
    const auto e = errorOf([&] { a.syncNow(); });
    EXPECT_EQ(e.kind(), Kind::unavailable);
    EXPECT_NE(e.message().find("backend unavailable"), std::string::npos);
    EXPECT_EQ(a.byTitle().size(), 1u);
    std::filesystem::rename(folder() + "-unmounted", folder());
    // The missing folder was not taken for an emptied one: once it is back, there is nothing to
    // upload or trash.
    EXPECT_TRUE(a.syncNow().noChanges);
}

TEST_F(FolderSync, ATurnedOffVaultForgetsItsSyncButKeepsItsItems) {
    a.add("Mail", "m");
    a.syncNow();
    a.sync->disable(std::nullopt);
    const auto status = a.sync->status(std::nullopt);
    EXPECT_FALSE(status.configured);
    EXPECT_EQ(status.provider, std::nullopt);
    EXPECT_EQ(a.byTitle().size(), 1u);
    // Status works while locked.
    a.account->lockVault();
    EXPECT_FALSE(a.sync->status(std::nullopt).configured);
}

}  // namespace
}  // namespace core::sync::testing
