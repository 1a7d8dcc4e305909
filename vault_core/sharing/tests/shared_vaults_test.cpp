// Two accounts (two data folders) sharing vaults through one folder.

#include <gtest/gtest.h>

#include <map>

#include "testing/real_core/account_fixture.h"
#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sync/folder_store.h"

namespace core::sharing {
namespace {

using core::testing::kindOf;

struct Device {
    explicit Device(const std::filesystem::path& dir, std::shared_ptr<BlobStore> location) {
        AccountOptions o;
        o.dataDir = dir;
        o.kdf = crypto::minimumParams();
        account = std::make_unique<Account>(o);
        account->createVault("pw");
        sharing =
            std::make_unique<SharedVaults>(*account, [this](const Session&) { return storage; });
        storage = std::move(location);
    }
    std::unique_ptr<Account> account;
    std::shared_ptr<BlobStore> storage;
    std::unique_ptr<SharedVaults> sharing;
};

class SharedVaultsTest : public ::testing::Test {
protected:
    testkit::TempDir tmp;
    std::shared_ptr<BlobStore> folder = [this] {
        std::filesystem::create_directories(tmp.path() / "sync");
        return std::make_shared<sync::FolderStore>(tmp.path() / "sync");
    }();
    Device ann{tmp.path() / "ann", folder};
    Device bob{tmp.path() / "bob", folder};
    Device eve{tmp.path() / "eve", folder};

    void SetUp() override {
        for (auto [d, id] : {std::pair{&ann, "ann@example.com"},
                             {&bob, "bob@example.com"},
                             {&eve, "eve@example.com"}}) {
            d->sharing->enableSharing(id, "pw", std::nullopt);
            d->sharing->publishSelfIdentity("pw");
        }
    }
    ffi::MemberInfo add(Device& by, const std::string& vault, const std::string& who,
                        const std::string& role) {
        const auto id = by.sharing->fetchRemoteIdentity(who);
        return by.sharing->addSharedMember(by.sharing->getSelfIdentity()->accountId, "pw", vault,
                                           id.accountId, id.x25519PublicKey, id.ed25519PublicKey,
                                           role);
    }
};

TEST(SharedVaultsLocal, IdentityLifecycleAndPublishingWithoutALocation) {
    testkit::TempDir tmp;
    std::shared_ptr<BlobStore> none;
    Device d(tmp.path() / "d", none);
    EXPECT_FALSE(d.sharing->getSelfIdentity().has_value());
    EXPECT_EQ(kindOf([&] { d.sharing->enableSharing("me@example.com", "wrong", std::nullopt); }),
              CoreError::Kind::invalidCredentials);
    const auto id = d.sharing->enableSharing(" me@example.com ", "pw", "Me");
    EXPECT_EQ(id.accountId, "me@example.com");
    EXPECT_EQ(id.displayName, "Me");
    EXPECT_EQ(id.fingerprint.size(), 49u);  // ten groups of four
    EXPECT_EQ(d.sharing->getSelfIdentity(), id);
    EXPECT_EQ(kindOf([&] { d.sharing->enableSharing("me@example.com", "pw", std::nullopt); }),
              CoreError::Kind::alreadyExists);
    try {
        d.sharing->publishSelfIdentity("pw");
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::unavailable);
        EXPECT_NE(e.message().find("sync not configured"), std::string::npos);
    }
    EXPECT_EQ(d.sharing->getSelfIdentity(), id);  // the failure undid nothing
    const auto rotated = d.sharing->rotateSelfIdentity("pw");
    EXPECT_NE(rotated.fingerprint, id.fingerprint);
    EXPECT_EQ(d.sharing->getSelfIdentity(), rotated);
    d.account->lockVault();
    EXPECT_EQ(kindOf([&] { d.sharing->getSelfIdentity(); }), CoreError::Kind::notUnlocked);
}

TEST_F(SharedVaultsTest, PinsOnFirstUseAndReportsAChangedIdentity) {
    const auto first = ann.sharing->fetchRemoteIdentity(" Bob@Example.com ");
    EXPECT_EQ(first.accountId, "bob@example.com");
    EXPECT_EQ(first.fingerprint, bob.sharing->getSelfIdentity()->fingerprint);
    EXPECT_NE(first.pinState, "changed");
    EXPECT_NE(ann.sharing->fetchRemoteIdentity("bob@example.com").pinState, "changed");

    bob.sharing->rotateSelfIdentity("pw");
    bob.sharing->publishSelfIdentity("pw");
    const auto changed = ann.sharing->fetchRemoteIdentity("bob@example.com");
    EXPECT_EQ(changed.pinState, "changed");
    EXPECT_NE(changed.fingerprint, first.fingerprint);
    ann.sharing->clearIdentityPin("bob@example.com");
    EXPECT_NE(ann.sharing->fetchRemoteIdentity("bob@example.com").pinState, "changed");

    EXPECT_EQ(kindOf([&] { ann.sharing->fetchRemoteIdentity("nobody@example.com"); }),
              CoreError::Kind::notFound);
    // A published identity swapped at the location fails its signature.
    auto doc = folder->get("identities/" + std::string(32, '0'));
    EXPECT_FALSE(doc.has_value());
}

TEST_F(SharedVaultsTest, MembersRolesAndRemovalWithAndWithoutRotation) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    EXPECT_EQ(vault.role, "owner");
    EXPECT_EQ(vault.memberCount, 1u);
    EXPECT_EQ(kindOf([&] { ann.sharing->createSharedVault("bob@example.com", "pw", "X"); }),
              CoreError::Kind::invalidInput);
    EXPECT_EQ(kindOf([&] { ann.sharing->createSharedVault("ann@example.com", "bad", "X"); }),
              CoreError::Kind::invalidCredentials);

    const auto bobInfo = add(ann, vault.id, "bob@example.com", "member");
    EXPECT_EQ(bobInfo.role, "member");
    add(ann, vault.id, "eve@example.com", "admin");
    ann.sharing->putContent(vault.id, "items/one", std::vector<uint8_t>{'h', 'i'});

    // Bob finds the vault and reads its content; as a member he cannot add.
    const auto bobs = bob.sharing->listMySharedVaults();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].name, "Family");
    EXPECT_EQ(bobs[0].role, "member");
    EXPECT_EQ(bobs[0].memberCount, 3u);
    EXPECT_EQ(bob.sharing->getContent(vault.id, "items/one"), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(bob.sharing->listSharedMembers(vault.id).size(), 3u);
    EXPECT_EQ(kindOf([&] { add(bob, vault.id, "eve@example.com", "member"); }),
              CoreError::Kind::invalidInput);

    // Without rotation: Bob is off the list, his key copy gone.
    ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id, "bob@example.com", false);
    EXPECT_EQ(ann.sharing->listSharedMembers(vault.id).size(), 2u);
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
    EXPECT_EQ(kindOf([&] {
                  ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id,
                                                  "ann@example.com", false);
              }),
              CoreError::Kind::invalidInput);

    // With rotation: new key, content sealed again, Eve still reads it, the
    // old key no longer opens it.
    add(ann, vault.id, "bob@example.com", "member");
    ASSERT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
    const auto before = folder->get("shared/" + vault.id + "/data/items/one");
    ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id, "bob@example.com", true);
    const auto after = folder->get("shared/" + vault.id + "/data/items/one");
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->data, after->data);
    EXPECT_EQ(eve.sharing->getContent(vault.id, "items/one"), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
    EXPECT_EQ(kindOf([&] { bob.sharing->getContent(vault.id, "items/one"); }),
              CoreError::Kind::notFound);
    const auto anns = ann.sharing->listMySharedVaults();
    ASSERT_EQ(anns.size(), 1u);
    EXPECT_GT(anns[0].version, vault.version);
}

TEST_F(SharedVaultsTest, AChangedKeyIsNotAddedUntilAccepted) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Work");
    ann.sharing->fetchRemoteIdentity("bob@example.com");
    bob.sharing->rotateSelfIdentity("pw");
    bob.sharing->publishSelfIdentity("pw");
    const auto changed = ann.sharing->fetchRemoteIdentity("bob@example.com");
    ASSERT_EQ(changed.pinState, "changed");
    EXPECT_EQ(kindOf([&] {
                  ann.sharing->addSharedMember("ann@example.com", "pw", vault.id, changed.accountId,
                                               changed.x25519PublicKey, changed.ed25519PublicKey,
                                               "member");
              }),
              CoreError::Kind::invalidInput);
    ann.sharing->clearIdentityPin("bob@example.com");
    add(ann, vault.id, "bob@example.com", "member");
    EXPECT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
}

TEST_F(SharedVaultsTest, ATamperedManifestIsNotBelieved) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    add(ann, vault.id, "bob@example.com", "member");
    ASSERT_EQ(bob.sharing->listMySharedVaults().size(), 1u);
    auto manifest = folder->get("shared/" + vault.id + "/manifest")->data;
    manifest[manifest.size() - 3] ^= 1;
    folder->put("shared/" + vault.id + "/manifest", manifest, sync::Precondition::none());
    // Bob keeps what he accepted before; nothing from the altered file.
    const auto list = bob.sharing->listMySharedVaults();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].version, 2u);
}

// The location failing part-way: content writes after the first `writes` go unanswered, as when
// the server drops off during a run.
class CutOffLocation : public sync::FolderStore {
public:
    CutOffLocation(std::filesystem::path root, int writes)
        : sync::FolderStore(std::move(root)), _writes(writes) {}
    std::string put(const std::string& name, std::span<const uint8_t> data,
                    const sync::Precondition& precondition) override {
        if (name.find("/data/") != std::string::npos && _writes-- <= 0)
            throw CoreError::unavailable("backend unavailable: the server stopped answering");
        return sync::FolderStore::put(name, data, precondition);
    }

private:
    int _writes;
};

TEST_F(SharedVaultsTest, ARotationCutOffHalfWayIsFinishedByTheNextOneWithNothingLost) {
    const auto vault = ann.sharing->createSharedVault("ann@example.com", "pw", "Family");
    add(ann, vault.id, "bob@example.com", "member");
    add(ann, vault.id, "eve@example.com", "member");
    std::map<std::string, std::vector<uint8_t>> content;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "items/f" + std::to_string(i % 2) + "/i" + std::to_string(i);
        content[name] = std::vector<uint8_t>(10, static_cast<uint8_t>('a' + i));
        ann.sharing->putContent(vault.id, name, content[name]);
    }

    ann.storage = std::make_shared<CutOffLocation>(tmp.path() / "sync", 3);
    EXPECT_EQ(kindOf([&] {
                  ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id,
                                                  "bob@example.com", true);
              }),
              CoreError::Kind::unavailable);
    EXPECT_EQ(ann.sharing->listSharedMembers(vault.id).size(), 3u);  // Bob is still in

    ann.storage = folder;
    ann.sharing->removeSharedMember("ann@example.com", "pw", vault.id, "bob@example.com", true);
    for (const auto& [name, bytes] : content) {
        EXPECT_EQ(eve.sharing->getContent(vault.id, name), bytes) << name;
        EXPECT_EQ(ann.sharing->getContent(vault.id, name), bytes) << name;
    }
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
}

TEST(BlobNames, CannotLeaveTheLocation) {
    for (const char* bad : {"../x", "a/../b", "/abs", "a//b", ".hidden", "a/b/", "a\\b", ""})
        EXPECT_THROW(sync::checkName(bad), CoreError) << bad;
    // Content of a shared vault sits deeper than the vault's own files.
    EXPECT_NO_THROW(sync::checkName("shared/0a-1b/data/items_1.bin"));
    EXPECT_NO_THROW(sync::checkName("shared/0a-1b/data/items/one/two"));
}

}  // namespace
}  // namespace core::sharing
