// Two accounts (two data folders) whose vaults sync to one folder: sharing uses that folder as
// its location, from the moment sync is set up until it is turned off.

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/real_core/account_fixture.h"
#include "vault_core/items/items.h"
#include "vault_core/sharing/sync_location.h"

namespace core::sharing {
namespace {

using core::testing::errorOf;

// One core as the process has it: account, items, sync, and sharing over the sync folder.
struct Core {
    Core() {
        AccountOptions o;
        o.dataDir = dir.path();
        o.kdf = crypto::minimumParams();
        account = std::make_unique<Account>(o);
        account->createVault("pw");
        items = std::make_unique<items::Items>(*account);
        sync::SyncServiceOptions so;
        so.lan.bindAddress = "127.0.0.1";
        so.lan.port = 0;
        sync = std::make_unique<sync::SyncService>(*account, *items, so);
        sharing = std::make_unique<SharedVaults>(*account, syncFolderOf(*sync));
    }
    void syncTo(const std::filesystem::path& folder) {
        sync->configureFolder(sync::kLocalFolder, folder.string(), std::nullopt, std::nullopt);
    }

    testkit::TempDir dir;
    std::unique_ptr<Account> account;
    std::unique_ptr<items::Items> items;
    std::unique_ptr<sync::SyncService> sync;
    std::unique_ptr<SharedVaults> sharing;
};

bool saysSyncNotConfigured(const CoreError& e) {
    return e.kind() == CoreError::Kind::unavailable &&
           e.message().find("sync not configured") != std::string::npos;
}

TEST(SharedVaultsOverSync, TwoAccountsSyncingToOneFolderShareAVault) {
    testkit::TempDir location;
    const auto folder = location.path() / "Tessaro";
    Core ann, bob;
    ann.sharing->enableSharing("ann@example.com", "pw", "Ann");
    bob.sharing->enableSharing("bob@example.com", "pw", std::nullopt);
    EXPECT_TRUE(saysSyncNotConfigured(errorOf([&] { ann.sharing->publishSelfIdentity("pw"); })));

    ann.syncTo(folder);
    bob.syncTo(folder);
    ann.sharing->publishSelfIdentity("pw");
    bob.sharing->publishSelfIdentity("pw");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "identities"));

    const auto bobSeen = ann.sharing->fetchRemoteIdentity("bob@example.com");
    EXPECT_EQ(bobSeen.fingerprint, bob.sharing->getSelfIdentity()->fingerprint);
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    ann.sharing->addSharedMember("ann@example.com", "pw", vault.id, bobSeen.accountId,
                                 bobSeen.x25519PublicKey, bobSeen.ed25519PublicKey, "member");
    ann.sharing->putContent(vault.id, "items/one", std::vector<uint8_t>{'h', 'i'});

    const auto bobs = bob.sharing->listMySharedVaults();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].name, "Family");
    EXPECT_EQ(bobs[0].role, "member");
    EXPECT_EQ(bob.sharing->getContent(vault.id, "items/one"), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(bob.sharing->fetchRemoteIdentity("ann@example.com").displayName, "Ann");

    // The vault's own sync runs beside the shared files.
    items::ItemInput note;
    note.title = "Mail";
    note.body = items::ItemBodyDto::secureNote({.content = "n"});
    ann.items->createItem(note, std::nullopt);
    EXPECT_EQ(ann.sync->syncNow(std::nullopt).uploaded, 1u);
    EXPECT_EQ(bob.sharing->getContent(vault.id, "items/one"), (std::vector<uint8_t>{'h', 'i'}));

    // Sync turned off: the location is gone with it; what was accepted stays known.
    bob.sync->disable(std::nullopt);
    EXPECT_TRUE(saysSyncNotConfigured(
        errorOf([&] { bob.sharing->fetchRemoteIdentity("ann@example.com"); })));
    EXPECT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
}

}  // namespace
}  // namespace core::sharing
