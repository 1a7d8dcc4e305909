// Adopting another account's vault found at the sync location, rejoining a
// vault whose keys were rotated on another device, and clocks that differ.

#include <gtest/gtest.h>

#include "testing/sync/sync_test_support.h"

namespace core::sync::testing {
namespace {

using Kind = CoreError::Kind;

// Device a starts with a vault of two items already published at the location, so the counts in
// these tests build on those two. Each test creates b itself, because b's starting state is what
// differs between them.
class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        a.account->createVault("password of a");
        location.configure(a);
        a.add("Mail", "mail-of-a");
        a.add("Bank", "bank-of-a");
        a.syncNow();
    }

    void join(Device& d, const std::string& password) { location.join(d, password); }

    SyncFolder location;
    Device a;
};

TEST_F(Recovery, AnotherAccountsVaultIsAdoptedAndBothSidesMerge) {
    Device b;
    b.account->createVault("password of b");
    b.add("Wifi", "wifi-of-b");
    b.add("Shop", "shop-of-b");
    location.configure(b);
    // Configuring the location went through although it holds a's vault; it is the first sync that
    // compares the two and stops.
    EXPECT_EQ(describeError([&] { b.syncNow(); }), "FfiError.foreignVault()");
    EXPECT_EQ(describeError([&] { b.sync->adoptRemoteVaultAndMerge("wrong", std::nullopt); }),
              "FfiError.invalidCredentials()");
    EXPECT_EQ(passwords(b).size(), 2u);

    // Here b's password is no longer asked for: the password given is the one that opens the vault
    // at the location.
    const auto result = b.sync->adoptRemoteVaultAndMerge("password of a", std::nullopt);
    // mergedItems counts what b brings along (Wifi, Shop), remoteItems what was found there (Bank,
    // Mail), which together make the four below.
    EXPECT_EQ(result.mergedItems, 2u);
    EXPECT_EQ(result.remoteItems, 2u);
    EXPECT_EQ(result.message, std::nullopt);
    EXPECT_EQ(b.account->accountFingerprint(), a.account->accountFingerprint());
    const std::map<std::string, std::string> all{
        {"Bank", "bank-of-a"}, {"Mail", "mail-of-a"}, {"Shop", "shop-of-b"}, {"Wifi", "wifi-of-b"}};
    EXPECT_EQ(passwords(b), all);
    // b does not sync between the adoption and this call, so the adoption itself must already have
    // published Wifi and Shop.
    a.syncNow();
    EXPECT_EQ(passwords(a), all);
    // Both stay in sync from then on.
    b.edit("Wifi", "wifi-2");
    b.syncNow();
    a.syncNow();
    EXPECT_EQ(passwords(a).at("Wifi"), "wifi-2");
    // b now opens with a's master password, and its own no longer works.
    b.restart();
    EXPECT_EQ(errorOf([&] { b.account->unlock("password of b"); }).kind(),
              Kind::invalidCredentials);
    b.account->unlock("password of a");
    EXPECT_EQ(passwords(b).size(), 4u);
}

#ifdef TESSARO_TEST_HOOKS
// The stage hook throws once the takeover is committed, so undoing it takes the backup rather than
// a mere rollback of an open transaction.
TEST_F(Recovery, AnAdoptionThatFailsAfterItsCommitPutsTheBackupBack) {
    // The hook holds this by reference, so clearing it later lets the same device retry. It is
    // declared before b and therefore outlives the hook.
    bool fail = true;
    Device b(Device::withStages([&](const char* stage) {
        if (fail && std::string_view(stage) == "afterTakeover")
            throw CoreError::corrupted("an item did not open under the adopted keys");
    }));
    b.account->createVault("password of b");
    b.add("Wifi", "wifi-of-b");
    location.configure(b);
    const auto e =
        errorOf([&] { b.sync->adoptRemoteVaultAndMerge("password of a", std::nullopt); });
    EXPECT_EQ(e.kind(), Kind::corrupted);
    // Everything as before: b's own password, b's item, b's sync set-up.
    b.restart();
    b.account->unlock("password of b");
    EXPECT_EQ(passwords(b), (std::map<std::string, std::string>{{"Wifi", "wifi-of-b"}}));
    EXPECT_EQ(b.sync->status(std::nullopt).provider, std::optional<std::string>(kLocalFolder));
    // is_empty throws for a path that does not exist, so this asks for a backups folder that is
    // there but holds no leftover backup.
    EXPECT_TRUE(std::filesystem::is_empty(b.dir.path() / "backups"));
    fail = false;
    EXPECT_EQ(b.sync->adoptRemoteVaultAndMerge("password of a", std::nullopt).mergedItems, 1u);
}
#endif

TEST_F(Recovery, ADeviceRejoinsAfterTheKeysWereRotatedElsewhere) {
    Device b;
    join(b, "password of a");
    b.edit("Mail", "changed-on-b");  // not synced yet
    // a rotates every key and publishes the vault again under the new ones.
    a.account->changeMasterPasswordAndRotateKeys("password of a", "new password");
    a.account->unlock("new password");
    const auto republished = a.syncNow();
    // Neither item was edited, yet both count as uploaded, because the rotation means each has to
    // be stored again under the new keys.
    EXPECT_EQ(republished.uploaded, 2u);

    const auto e = errorOf([&] { b.syncNow(); });
    EXPECT_NE(describe(e).find("vault_rekeyed"), std::string::npos) << describe(e);
    EXPECT_NE(b.sync->status(std::nullopt).lastError->find("vault_rekeyed"), std::string::npos);
    // The refused sync must not cost b its pending edit, which exists nowhere else at this point.
    EXPECT_EQ(passwords(b).at("Mail"), "changed-on-b");
    // This password still opens b's local vault, but rejoining checks against the rotated one.
    EXPECT_EQ(describeError([&] { b.sync->rejoinRekeyedVault("password of a", std::nullopt); }),
              "FfiError.invalidCredentials()");

    const auto rejoined = b.sync->rejoinRekeyedVault("new password", std::nullopt);
    EXPECT_EQ(rejoined.mergedItems, 1u);  // the change b had not synced
    // One sync of a is enough to see b's edit, so the rejoin has published it without a separate
    // sync of b.
    a.syncNow();
    EXPECT_EQ(passwords(a).at("Mail"), "changed-on-b");
    EXPECT_EQ(passwords(b), passwords(a));
    b.restart();
    b.account->unlock("new password");
    EXPECT_EQ(passwords(b).at("Bank"), "bank-of-a");
}

// The three needs are taken away one at a time: b without an account, b with an account but no
// location, then a, which has both but whose keys nobody rotated.
TEST_F(Recovery, RejoiningNeedsAnAccountASyncLocationAndARotation) {
    Device b;
    EXPECT_EQ(errorOf([&] { b.sync->rejoinRekeyedVault("pw", std::nullopt); }).kind(),
              Kind::notFound);
    b.account->createVault("pw");
    EXPECT_EQ(describeError([&] { b.sync->rejoinRekeyedVault("pw", std::nullopt); }),
              "FfiError.invalidInput(field0: sync not configured)");
    EXPECT_EQ(errorOf([&] { a.sync->rejoinRekeyedVault("password of a", std::nullopt); }).kind(),
              Kind::invalidInput);
}

TEST_F(Recovery, AClockAheadIsReportedAndItsChangesLoseNothing) {
    Device b;
    join(b, "password of a");
    // The clock counts milliseconds, so this adds 3,600,000, which the warning reports as 60
    // minutes. It is set before b's edit, as that edit has to carry the later time.
    b.clock = a.clock + int64_t{60} * 60 * 1000;  // an hour ahead
    a.edit("Mail", "from-a");
    b.edit("Mail", "from-b-ahead");
    // b goes first so that a is the one to meet both the conflicting edit and the time from the
    // future.
    b.syncNow();
    const auto onA = a.syncNow();
    ASSERT_FALSE(onA.warnings.empty());
    EXPECT_NE(onA.warnings[0].find("clock runs 60 minutes ahead"), std::string::npos)
        << onA.warnings[0];
    // The later time wins; a's change stays beside it.
    const auto mail = a.byTitle().at("Mail");
    EXPECT_EQ(passwordOf(mail), "from-b-ahead");
    bool kept = false;
    // The losing edit is kept as a history entry with alt set. Entries without it are skipped
    // before their content is read.
    for (const auto& h : a.items->versions().listItemHistory(mail.summary.id, std::nullopt)) {
        kept |= h.alt && passwordOf(a.items->versions().getItemHistory(
                             mail.summary.id, h.version, h.alt, std::nullopt)) == "from-a";
    }
    EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace core::sync::testing
