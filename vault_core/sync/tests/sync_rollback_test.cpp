// A sync location that puts back what it held before: an earlier generation of
// the index, the index of a lineage a republish replaced, or the key file from
// before a rotation. Every device that has seen something newer refuses it,
// says so, and changes nothing of its own.

#include <gtest/gtest.h>

#include "testing/sync/sync_test_support.h"

namespace core::sync::testing {
namespace {

namespace fs = std::filesystem;

class Rollback : public ::testing::Test {
protected:
    void SetUp() override {
        a.account->createVault("correct horse");
        location.configure(a);
        a.add("Mail", "mail-1");
        a.syncNow();
        location.join(b, "correct horse");
    }

    std::string folder() const { return location.path(); }

    // What the location holds now, to put back later.
    void keep() {
        fs::remove_all(kept.path() / "Tessaro");
        fs::copy(folder(), kept.path() / "Tessaro", fs::copy_options::recursive);
    }
    // The hostile location: the kept files are back, over whatever it holds now.
    void putBack() {
        fs::copy(kept.path() / "Tessaro", folder(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // `d` refuses to sync, saying why, and nothing of its own changes.
    void refuses(Device& d) {
        const auto before = d.byTitle();
        const std::string error = describeError([&] { d.syncNow(); });
        EXPECT_NE(error.find("older state refused"), std::string::npos) << error;
        EXPECT_NE(d.sync->status(std::nullopt).lastError->find("older state refused"),
                  std::string::npos);
        const auto after = d.byTitle();
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [title, detail] : before) {
            EXPECT_EQ(passwordOf(after.at(title)), passwordOf(detail)) << title;
            EXPECT_EQ(after.at(title).summary.deletedAt, detail.summary.deletedAt) << title;
        }
    }

    SyncFolder location;
    testkit::TempDir kept;
    Device a;
    Device b;
};

TEST_F(Rollback, AnIndexFromBeforeARepublishIsRefusedByEveryDevice) {
    keep();
    // The location loses its index; a republishes, as the App offers.
    for (const auto& [name, bytes] : filesUnder(folder())) {
        if (name.ends_with("sync.manifest"))
            fs::remove(fs::path(folder()) / name);
    }
    EXPECT_EQ(errorOf([&] { a.syncNow(); }).kind(), CoreError::Kind::remoteIndexLost);
    a.tick();
    a.sync->resetRemoteIndexAnchor(std::nullopt);
    a.syncNow();
    a.edit("Mail", "mail-2");
    a.add("Later", "later-1");
    a.syncNow();
    b.syncNow();
    const std::map<std::string, std::string> now{{"Later", "later-1"}, {"Mail", "mail-2"}};
    ASSERT_EQ(passwords(b), now);

    // The files of the earlier lineage are put back: Mail would revert and Later go to the
    // trash on every device that took them.
    putBack();
    refuses(b);
    refuses(a);
    EXPECT_EQ(passwords(a), now);
    EXPECT_EQ(passwords(b), now);

    // Republished by a device that holds the later state, it is back for everyone.
    a.sync->resetRemoteIndexAnchor(std::nullopt);
    a.tick();
    a.syncNow();
    b.syncNow();
    EXPECT_EQ(passwords(b), now);
}

TEST_F(Rollback, AnEarlierGenerationOfTheSameIndexIsRefused) {
    keep();
    a.edit("Mail", "mail-2");
    a.syncNow();
    b.syncNow();
    putBack();
    refuses(b);
    refuses(a);
    // The location catches up again: both sync on.
    a.edit("Mail", "mail-3");
    a.sync->resetRemoteIndexAnchor(std::nullopt);
    a.tick();
    a.syncNow();
    b.syncNow();
    EXPECT_EQ(passwords(b).at("Mail"), "mail-3");
}

TEST_F(Rollback, AKeyFileFromBeforeARotationIsNotTakenForOneToPublish) {
    keep();
    a.account->changeMasterPasswordAndRotateKeys("correct horse", "new horse");
    a.account->unlock("new horse");
    a.syncNow();
    b.sync->rejoinRekeyedVault("new horse", std::nullopt);
    b.add("From b", "b-1");
    b.syncNow();
    a.syncNow();
    ASSERT_EQ(passwords(a).count("From b"), 1u);

    // Before the fix the old key file made a publish everything again under its keys, and
    // "From b", which a had not seen at that moment, would have left the index.
    putBack();
    refuses(a);
    refuses(b);
}

TEST(OlderThanSeen, TakesTheFollowedLineageOnwardAndLaterLineagesOnly) {
    SeenIndex seen;
    seen.current = Lineage{"index-b", 2, 5, 1000};
    seen.retired = {"index-a"};
    const auto manifest = [](std::string index, uint64_t kg, uint64_t generation,
                             int64_t writtenAt) {
        remote::Manifest m;
        m.indexId = std::move(index);
        m.keyGeneration = kg;
        m.generation = generation;
        m.writtenAt = writtenAt;
        return m;
    };
    const struct {
        remote::Manifest m;
        bool taken;
    } cases[] = {
        {manifest("index-b", 2, 5, 900), true},    // the same state again
        {manifest("index-b", 2, 6, 900), true},    // onward, whatever the clock
        {manifest("index-b", 2, 4, 2000), false},  // an earlier generation
        {manifest("index-a", 2, 9, 5000), false},  // a lineage seen replaced
        {manifest("index-c", 2, 1, 1001), true},   // a republish after all seen
        {manifest("index-c", 2, 9, 1000), false},  // written before the followed one
        {manifest("index-c", 1, 9, 9000), false},  // under older keys
        {manifest("index-d", 3, 1, 10), true},     // under newer keys
    };
    for (const auto& c : cases) {
        const auto refused = olderThanSeen(seen, c.m);
        EXPECT_EQ(!refused.has_value(), c.taken) << c.m.indexId << " " << c.m.generation;
        if (refused) {
            EXPECT_NE(refused->message().find("older state refused"), std::string::npos);
        }
    }
    EXPECT_FALSE(olderThanSeen({}, manifest("index-a", 1, 1, 1)).has_value());
}

}  // namespace
}  // namespace core::sync::testing
