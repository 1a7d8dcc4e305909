// The items of a shared vault between two accounts (two cores over two data folders) that reach
// the same sync folder: a vault of each account holds them, edits and deletions travel both
// ways, a conflict keeps the later change and the other as an earlier version, attachments come
// along, a removal with a new key leaves the removed member reading nothing written afterwards,
// and what the location holds is checked before it is stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/sync/sync_test_support.h"
#include "vault_core/sharing/shared_content.h"
#include "vault_core/sharing/sync_location.h"

namespace core::sharing {
namespace {

using sync::testing::Device;
using sync::testing::loginItem;
using sync::testing::passwordOf;
using Kind = CoreError::Kind;

struct Person {
    Person(const std::filesystem::path& folder, std::string id) : userId(std::move(id)) {
        device.account->createVault("pw");
        device.sync->configureFolder(sync::kLocalFolder, folder.string(), std::nullopt,
                                     std::nullopt);
        sharing = std::make_unique<SharedVaults>(*device.account, syncLocationOf(*device.sync));
        content = std::make_unique<SharedContent>(*device.account, *device.items, *sharing);
        sharing->enableSharing(userId, "pw", std::nullopt);
        sharing->publishSelfIdentity("pw");
    }
    // Title -> password of the live items of the vault.
    std::map<std::string, std::string> items(const std::string& vault) {
        std::map<std::string, std::string> out;
        for (const auto& s : device.items->reads().listItems(items::VaultScope::of(vault))) {
            if (!s.deletedAt)
                out[s.title] = passwordOf(device.items->reads().getItem(s.id, vault));
        }
        return out;
    }
    std::string idOf(const std::string& vault, const std::string& title) {
        for (const auto& s : device.items->reads().listItems(items::VaultScope::of(vault)))
            if (s.title == title)
                return s.id;
        return {};
    }

    Device device;
    std::string userId;
    std::unique_ptr<SharedVaults> sharing;
    std::unique_ptr<SharedContent> content;
};

class SharedContentTest : public ::testing::Test {
protected:
    // Ann's vault "Family" with Bob in it; both devices hold a vault for it.
    std::string shareFamily(const std::string& role = "member") {
        const auto bobSeen = ann.sharing->fetchRemoteIdentity(bob.userId);
        auto vault = ann.sharing->createSharedVault(ann.userId, "pw", "Family");
        ann.sharing->addSharedMember(ann.userId, "pw", vault.id, bobSeen.accountId,
                                     bobSeen.x25519PublicKey, bobSeen.ed25519PublicKey, role);
        ann.content->ensureLocalVaults(ann.sharing->listMySharedVaults());
        bob.content->ensureLocalVaults(bob.sharing->listMySharedVaults());
        return vault.id;
    }
    items::ItemSummary add(Person& p, const std::string& vault, const std::string& title,
                           const std::string& password) {
        p.device.tick();
        return p.device.items->writes().createItem(loginItem(title, password), vault);
    }
    void edit(Person& p, const std::string& vault, const std::string& title,
              const std::string& password) {
        p.device.tick();
        const auto d = p.device.items->reads().getItem(p.idOf(vault, title), vault);
        p.device.items->writes().updateItem(d.summary.id, d.summary.version,
                                            loginItem(title, password), vault);
    }

    testkit::TempDir tmp;
    std::filesystem::path folder = [this] {
        std::filesystem::create_directories(tmp.path() / "Tessaro");
        return tmp.path() / "Tessaro";
    }();
    Person ann{folder, "ann@example.com"};
    Person bob{folder, "bob@example.com"};
};

TEST_F(SharedContentTest, BothMembersSeeAndEditTheItemsOfTheVault) {
    const std::string vault = shareFamily();
    // The shared vault is a vault of each account, named as the shared vault.
    for (Person* p : {&ann, &bob}) {
        const auto vaults = p->device.account->listVaults();
        EXPECT_TRUE(std::any_of(vaults.begin(), vaults.end(), [&](const auto& v) {
            return v.id == vault && v.name == "Family";
        }));
        EXPECT_TRUE(p->content->isShared(vault));
        EXPECT_FALSE(p->content->isShared("default"));
    }

    add(ann, vault, "Netflix", "n-pass");
    add(ann, vault, "Wi-Fi", "w-pass");
    EXPECT_EQ(ann.content->sync(vault).uploaded, 2u);
    EXPECT_EQ(bob.content->syncAll().downloaded, 2u);
    EXPECT_EQ(bob.items(vault),
              (std::map<std::string, std::string>{{"Netflix", "n-pass"}, {"Wi-Fi", "w-pass"}}));
    // Nothing changed: nothing moves.
    const auto quiet = bob.content->sync(vault);
    EXPECT_EQ(quiet.uploaded + quiet.downloaded + quiet.removedHere + quiet.removedThere, 0u);

    edit(bob, vault, "Netflix", "n-pass-2");
    EXPECT_EQ(bob.content->sync(vault).uploaded, 1u);
    EXPECT_EQ(ann.content->sync(vault).downloaded, 1u);
    EXPECT_EQ(ann.items(vault).at("Netflix"), "n-pass-2");
    // The earlier content is kept as a version, as after any change.
    EXPECT_FALSE(
        ann.device.items->versions().listItemHistory(ann.idOf(vault, "Netflix"), vault).empty());

    // A deletion travels; the personal vaults are untouched.
    ann.device.items->writes().permanentlyDeleteItem(ann.idOf(vault, "Wi-Fi"), vault);
    EXPECT_EQ(ann.content->sync(vault).removedThere, 1u);
    EXPECT_EQ(bob.content->sync(vault).removedHere, 1u);
    EXPECT_EQ(bob.items(vault), (std::map<std::string, std::string>{{"Netflix", "n-pass-2"}}));
    EXPECT_TRUE(bob.items("default").empty());
}

TEST_F(SharedContentTest, AConflictKeepsTheLaterChangeAndTheOtherAsAnEarlierVersion) {
    const std::string vault = shareFamily();
    add(ann, vault, "Bank", "b0");
    ann.content->sync(vault);
    bob.content->sync(vault);
    edit(bob, vault, "Bank", "from-bob");
    ann.device.clock = bob.device.clock + 60'000;  // Ann's change is the later one
    edit(ann, vault, "Bank", "from-ann");
    bob.content->sync(vault);
    const auto r = ann.content->sync(vault);
    EXPECT_EQ(r.conflicts, 1u);
    bob.content->sync(vault);
    EXPECT_EQ(ann.items(vault).at("Bank"), "from-ann");
    EXPECT_EQ(bob.items(vault).at("Bank"), "from-ann");
    // Bob's change is not lost: it is a version of the item on Bob's device.
    const auto history =
        bob.device.items->versions().listItemHistory(bob.idOf(vault, "Bank"), vault);
    bool kept = false;
    for (const auto& h : history) {
        const auto d = bob.device.items->versions().getItemHistory(bob.idOf(vault, "Bank"),
                                                                   h.version, h.alt, vault);
        kept = kept || passwordOf(d) == "from-bob";
    }
    EXPECT_TRUE(kept);
}

TEST_F(SharedContentTest, AttachmentsComeAlong) {
    const std::string vault = shareFamily();
    const auto item = add(ann, vault, "Passport", "p");
    const std::vector<uint8_t> scan{'P', 'D', 'F', 0, 1, 2};
    ann.device.items->attachments().addAttachment(item.id, "scan.pdf", "application/pdf", scan,
                                                  vault);
    ann.content->sync(vault);
    EXPECT_EQ(bob.content->sync(vault).downloaded, 1u);
    const auto detail = bob.device.items->reads().getItem(item.id, vault);
    ASSERT_EQ(detail.attachments.size(), 1u);
    EXPECT_EQ(
        bob.device.items->attachments().readAttachment(item.id, detail.attachments[0].id, vault),
        scan);
}

TEST_F(SharedContentTest, ARemovedMemberWithANewKeyReadsNothingWrittenAfterwards) {
    const std::string vault = shareFamily();
    add(ann, vault, "Before", "old");
    ann.content->sync(vault);
    bob.content->sync(vault);
    ann.sharing->removeSharedMember(ann.userId, "pw", vault, bob.userId, true);
    add(ann, vault, "After", "new");
    edit(ann, vault, "Before", "changed");
    EXPECT_EQ(ann.content->sync(vault).uploaded, 2u);

    // Bob's device no longer syncs the vault, keeps what it had, and the new files at the
    // location do not open with the key it held.
    const auto r = bob.content->syncAll();
    EXPECT_EQ(r.downloaded, 0u);
    EXPECT_FALSE(bob.content->isShared(vault));
    EXPECT_EQ(bob.items(vault), (std::map<std::string, std::string>{{"Before", "old"}}));
    EXPECT_EQ(core::testing::kindOf([&] { bob.sharing->getContent(vault, "items/x"); }),
              Kind::notFound);
    std::filesystem::path itemFile =
        folder / "shared" / vault / "data" / "items" / ann.idOf(vault, "After");
    ASSERT_TRUE(std::filesystem::exists(itemFile));
    std::ifstream in(itemFile, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find("new"), std::string::npos);  // sealed
}

TEST_F(SharedContentTest, AnAlteredItemFileIsLeftOutAndNamed) {
    const std::string vault = shareFamily("admin");
    add(ann, vault, "Good", "g");
    add(ann, vault, "Moved", "m");
    ann.content->sync(vault);
    // Bob (an admin, who holds the key) writes a file that claims to be another item.
    const std::string moved = ann.idOf(vault, "Moved");
    const auto good = bob.sharing->getContent(vault, "items/" + ann.idOf(vault, "Good"));
    bob.sharing->putContent(vault, "items/" + moved, good);
    const auto r = ann.content->sync(vault);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find(moved), std::string::npos);
    EXPECT_EQ(ann.items(vault).size(), 2u);              // nothing here was overwritten or removed
    EXPECT_EQ(bob.content->sync(vault).downloaded, 1u);  // the good one
}

}  // namespace
}  // namespace core::sharing
