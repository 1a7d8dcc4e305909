// Two accounts (two data folders) sharing a vault through the location their vaults sync to, over
// every back-end with a real server on 127.0.0.1: a folder, WebDAV (rclone over TLS with a pinned
// certificate), Dropbox (the stand-in of the API), and a desktop serving its folder on the local
// network. Sharing follows sync from the moment it is set up until it is turned off, keeps the
// same file names whichever back-end wrote them, and a location out of reach changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "testing/sync/sync_test_support.h"
#include "testing/sync/test_servers.h"
#include "vault_core/sharing/sync_location.h"
#include "vault_core/sync/sync_tables.h"
#include "vault_core/sync_stores/http_client.h"

namespace core::sharing {
namespace {

using core::testing::errorOf;
using sync::testing::Device;
using Kind = CoreError::Kind;
using Bytes = std::vector<uint8_t>;

const Bytes kHi{'h', 'i'};
const Bytes kThere{'t', 'h', 'e', 'r', 'e'};

// One core as the process has it: account, items, sync, and sharing over the sync location.
struct Core {
    explicit Core(sync::SyncServiceOptions options) : device(std::move(options)) {
        device.account->createVault("pw");
        sharing = std::make_unique<SharedVaults>(*device.account, syncLocationOf(*device.sync));
    }
    SharedVaults& operator*() { return *sharing; }
    SharedVaults* operator->() { return sharing.get(); }

    Device device;
    std::unique_ptr<SharedVaults> sharing;
};

bool saysSyncNotConfigured(const CoreError& e) {
    return e.kind() == Kind::unavailable &&
           e.message().find("sync not configured") != std::string::npos;
}

// `owner` makes the vault `name` and adds `member` as `role`, with the identity it fetched of them
// (whose fingerprint is theirs).
core::sharing::SharedVaultSummary share(Core& owner, const std::string& ownerId, Core& member,
                                        const std::string& memberId, const std::string& name,
                                        const std::string& role) {
    const auto seen = owner->fetchRemoteIdentity(memberId);
    EXPECT_EQ(seen.fingerprint, member->getSelfIdentity()->fingerprint);
    auto vault = owner->createSharedVault(ownerId, "pw", name);
    owner->addSharedMember(ownerId, "pw", vault.id, seen.accountId, seen.x25519PublicKey,
                           seen.ed25519PublicKey, role);
    return vault;
}

enum class Backend { folder, webdav, dropbox, lan };

std::string nameOf(const ::testing::TestParamInfo<Backend>& info) {
    switch (info.param) {
        case Backend::folder:
            return "Folder";
        case Backend::webdav:
            return "Webdav";
        case Backend::dropbox:
            return "Dropbox";
        case Backend::lan:
            return "Lan";
    }
    return "Unknown";
}

// The sync location of one back-end, its server, and how each account connects to it. The first
// account connected is the one that serves it on the local network.
class Location {
public:
    explicit Location(Backend backend) : _backend(backend) {
        if (backend == Backend::webdav) {
            _fingerprint = sync::testing::makeCertificate(_certs.path());
            _webdav.emplace(_root.path(), _certs.path(), "ann", "s3cret-dav");
        }
        if (backend == Backend::dropbox)
            _dropbox.emplace(std::vector<std::string>{"dropbox", _root.path().string()});
    }

    sync::SyncServiceOptions options() const {
        sync::SyncServiceOptions o = Device::testOptions();
        if (_dropbox) {
            o.backends.dropbox.apiBase = _dropbox->base();
            o.backends.dropbox.contentBase = _dropbox->base();
            o.backends.dropbox.appKey = "test-app";
            o.backends.dropbox.redirectPort = 0;
        }
        return o;
    }

    void connect(Core& c) {
        sync::SyncService& s = *c.device.sync;
        switch (_backend) {
            case Backend::folder:
                s.configureFolder(sync::kLocalFolder, (_root.path() / "Tessaro").string(),
                                  std::nullopt, std::nullopt);
                break;
            case Backend::webdav:
                s.configureWebdav(_webdav->url("Tessaro/"), "ann", std::string("s3cret-dav"),
                                  _fingerprint, std::nullopt, std::nullopt);
                break;
            case Backend::dropbox:
                s.configureDropbox("access-1", std::string("refresh-1"), std::string("/Tessaro"),
                                   std::nullopt, std::nullopt);
                break;
            case Backend::lan:
                if (_host == nullptr) {
                    _host = &c;
                    _lan = s.startLanServer(std::nullopt, std::nullopt);
                } else {
                    const auto paired =
                        s.lan().pair("127.0.0.1", _lan.port, _lan.fingerprint, _lan.pairingCode);
                    s.configureLanPaired("127.0.0.1", _lan.port, _lan.fingerprint, paired.token,
                                         std::nullopt, std::nullopt);
                }
                break;
        }
    }

    // Where the files are on disk, whichever back-end wrote them.
    std::filesystem::path files() const {
        if (_backend == Backend::lan)
            return *_host->device.sync->status(std::nullopt).localPath;
        return _root.path() / "Tessaro";
    }

    // The server stops (the folder's drive is unmounted).
    void takeDown() {
        switch (_backend) {
            case Backend::folder:
                std::filesystem::rename(_root.path() / "Tessaro", _root.path() / "unmounted");
                break;
            case Backend::webdav:
                _webdav.reset();
                break;
            case Backend::dropbox:
                _dropbox.reset();
                break;
            case Backend::lan:
                _host->device.sync->stopLanServer(std::nullopt);
                break;
        }
    }

    void control(const std::string& what) {
        sync::HttpClient c({});
        c.send({"POST", _dropbox->base() + "/_control/" + what, {}, {}});
    }

private:
    Backend _backend;
    testkit::TempDir _root;
    testkit::TempDir _certs;
    std::string _fingerprint;
    std::optional<sync::testing::WebdavServer> _webdav;
    std::optional<sync::testing::FakeServer> _dropbox;
    Core* _host = nullptr;
    sync::LanServerInfo _lan;
};

class SharedVaultsOverSync : public ::testing::TestWithParam<Backend> {
protected:
    // Both accounts sharing, connected and published; Ann's vault "Family" with Bob as `role`.
    // On the local network `server` serves the location and the other reaches it.
    core::sharing::SharedVaultSummary shareFamily(const std::string& bobsRole, Core& server) {
        ann->enableSharing("ann@example.com", "pw", "Ann");
        bob->enableSharing("bob@example.com", "pw", std::nullopt);
        location.connect(server);
        location.connect(&server == &ann ? bob : ann);
        ann->publishSelfIdentity("pw");
        bob->publishSelfIdentity("pw");
        auto vault = share(ann, "ann@example.com", bob, "bob@example.com", "Family", bobsRole);
        ann->putContent(vault.id, "items/one", kHi);
        ann->putContent(vault.id, "attachments/a1/part0", kThere);
        return vault;
    }

    Location location{GetParam()};
    Core ann{location.options()};
    Core bob{location.options()};
};

TEST_P(SharedVaultsOverSync, TwoAccountsShareAVaultThroughTheirSyncLocation) {
    EXPECT_TRUE(
        saysSyncNotConfigured(errorOf([&] { ann->fetchRemoteIdentity("bob@example.com"); })));
    const auto vault = shareFamily("member", bob);  // Ann works through the back-end

    // The same names and layout whichever back-end wrote them.
    const auto files = location.files();
    EXPECT_TRUE(std::filesystem::is_regular_file(files / "shared" / vault.id / "manifest"));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(files / "shared" / vault.id / "data" / "items" / "one"));
    EXPECT_TRUE(std::filesystem::is_directory(files / "identities"));

    const auto bobs = bob->listMySharedVaults();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].name, "Family");
    EXPECT_EQ(bobs[0].role, "member");
    EXPECT_EQ(bob->getContent(vault.id, "items/one"), kHi);
    EXPECT_EQ(bob->getContent(vault.id, "attachments/a1/part0"), kThere);
    const auto annSeen = bob->fetchRemoteIdentity("ann@example.com");
    EXPECT_EQ(annSeen.displayName, "Ann");
    EXPECT_NE(bob->fetchRemoteIdentity("ann@example.com").pinState, "changed");

    // The vault's own sync runs beside the shared files (Bob's: on the local network a vault
    // comes from the desktop that serves it).
    bob.device.add("Mail", "mail-secret");
    EXPECT_EQ(bob.device.syncNow().uploaded, 1u);
    EXPECT_EQ(bob->getContent(vault.id, "items/one"), kHi);

    // Removal with a new key seals every content file again, at any depth, through the back-end.
    const auto before = ann->getContent(vault.id, "attachments/a1/part0");
    ann->removeSharedMember("ann@example.com", "pw", vault.id, "bob@example.com", true);
    EXPECT_EQ(ann->getContent(vault.id, "items/one"), kHi);
    EXPECT_EQ(ann->getContent(vault.id, "attachments/a1/part0"), before);
    EXPECT_TRUE(bob->listMySharedVaults().empty());
    EXPECT_EQ(errorOf([&] { bob->getContent(vault.id, "items/one"); }).kind(), Kind::notFound);

    // Sync turned off: the location is gone with it; what was accepted stays known.
    bob.device.sync->disable(std::nullopt);
    EXPECT_TRUE(
        saysSyncNotConfigured(errorOf([&] { bob->fetchRemoteIdentity("ann@example.com"); })));
    EXPECT_EQ(ann->listMySharedVaults().size(), 1u);
}

TEST_P(SharedVaultsOverSync, ALocationOutOfReachFailsClearlyAndChangesNothing) {
    const auto vault = shareFamily("admin", ann);  // Bob works through the back-end
    ASSERT_EQ(bob->listMySharedVaults().size(), 1u);
    const auto identity = bob->getSelfIdentity();
    const auto vaults = bob->listMySharedVaults();
    const auto members = bob->listSharedMembers(vault.id);
    const auto annKeys = bob->fetchRemoteIdentity("ann@example.com");

    location.takeDown();
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"publish", [&] { bob->publishSelfIdentity("pw"); }},
        {"fetch", [&] { bob->fetchRemoteIdentity("ann@example.com"); }},
        {"rotate", [&] { bob->rotateSelfIdentity("pw"); }},
        {"create", [&] { bob->createSharedVault("bob@example.com", "pw", "Work"); }},
        {"add",
         [&] {
             bob->addSharedMember("bob@example.com", "pw", vault.id, annKeys.accountId,
                                  annKeys.x25519PublicKey, annKeys.ed25519PublicKey, "member");
         }},
        {"remove",
         [&] {
             bob->removeSharedMember("bob@example.com", "pw", vault.id, "ann@example.com", true);
         }},
        {"read", [&] { bob->getContent(vault.id, "items/one"); }},
    };
    for (const auto& [what, call] : calls) {
        const CoreError e = errorOf(call);
        EXPECT_EQ(e.kind(), Kind::unavailable) << what << ": " << e.message();
        EXPECT_NE(e.message().find("backend unavailable"), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("nothing was changed on this device"), std::string::npos)
            << e.message();
    }
    EXPECT_EQ(bob->getSelfIdentity(), identity);
    EXPECT_EQ(bob->listMySharedVaults(), vaults);  // what this device knows, while out of reach
    EXPECT_EQ(bob->listSharedMembers(vault.id), members);
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, SharedVaultsOverSync,
                         ::testing::Values(Backend::folder, Backend::webdav, Backend::dropbox,
                                           Backend::lan),
                         nameOf);

// Two people whose own vaults both sync to one folder: the second one's vault finds the first's
// there (it needs merging), yet the folder is where they share, and the vault Ann adds Bob to
// reaches his list, with its content, after each has synced.
TEST(SharedVaultsInOneFolder, TheVaultAnnAddsBobToReachesHimThoughTheirOwnVaultsDiffer) {
    Location location(Backend::folder);
    Core ann{location.options()}, bob{location.options()};
    location.connect(ann);
    location.connect(bob);
    ann.device.add("Mail", "mail-secret");
    EXPECT_EQ(ann.device.syncNow().uploaded, 1u);
    EXPECT_EQ(sync::testing::describeError([&] { bob.device.syncNow(); }),
              "FfiError.foreignVault()");

    bob->enableSharing("bob@example.com", "pw", std::nullopt);
    bob->publishSelfIdentity("pw");
    ann->enableSharing("ann@example.com", "pw", std::nullopt);
    ann->publishSelfIdentity("pw");
    EXPECT_TRUE(bob->listMySharedVaults().empty());
    const auto vault = share(ann, "ann@example.com", bob, "bob@example.com", "Family", "member");
    ann->putContent(vault.id, "items/one", kHi);
    ann.device.syncNow();
    EXPECT_EQ(sync::testing::describeError([&] { bob.device.syncNow(); }),
              "FfiError.foreignVault()");

    const auto bobs = bob->listMySharedVaults();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].id, vault.id);
    EXPECT_EQ(bobs[0].memberCount, 2u);
    EXPECT_EQ(bob->getContent(vault.id, "items/one"), kHi);
}

// One account syncs to a folder, the other reaches the same files over WebDAV: they share.
TEST(SharedVaultsAcrossBackends, AFolderAndAWebdavAccountReachingTheSameFilesShare) {
    testkit::TempDir root, certs;
    const std::string fingerprint = sync::testing::makeCertificate(certs.path());
    sync::testing::WebdavServer server(root.path(), certs.path(), "bob", "dav-pw");
    Core ann{Device::testOptions()}, bob{Device::testOptions()};
    ann.device.sync->configureFolder(sync::kLocalFolder, (root.path() / "Tessaro").string(),
                                     std::nullopt, std::nullopt);
    bob.device.sync->configureWebdav(server.url("Tessaro/"), "bob", std::string("dav-pw"),
                                     fingerprint, std::nullopt, std::nullopt);
    ann->enableSharing("ann@example.com", "pw", std::nullopt);
    bob->enableSharing("bob@example.com", "pw", "Bob");
    ann->publishSelfIdentity("pw");
    bob->publishSelfIdentity("pw");

    // Bob (WebDAV) owns the vault; Ann (folder) is its admin and writes content into it.
    const auto vault = share(bob, "bob@example.com", ann, "ann@example.com", "Household", "admin");
    const auto anns = ann->listMySharedVaults();
    ASSERT_EQ(anns.size(), 1u);
    EXPECT_EQ(anns[0].role, "admin");
    EXPECT_EQ(ann->fetchRemoteIdentity("bob@example.com").displayName, "Bob");
    ann->putContent(vault.id, "items/wifi", kHi);
    EXPECT_EQ(bob->getContent(vault.id, "items/wifi"), kHi);
    EXPECT_EQ(ann->listSharedMembers(vault.id).size(), 2u);
}

// A Dropbox access token that goes stale during a shared-vault call is renewed and kept, with
// the session that call holds.
TEST(SharedVaultsOverDropbox, ATokenRenewedDuringACallIsKept) {
    Location location(Backend::dropbox);
    Core ann{location.options()}, bob{location.options()};
    ann->enableSharing("ann@example.com", "pw", std::nullopt);
    bob->enableSharing("bob@example.com", "pw", std::nullopt);
    location.connect(ann);
    location.connect(bob);
    bob->publishSelfIdentity("pw");

    location.control("expire");
    EXPECT_EQ(ann->fetchRemoteIdentity("bob@example.com").fingerprint,
              bob->getSelfIdentity()->fingerprint);
    const auto kept = ann.device.account->withSession([&](const Session& s) {
        return ann.device.account->store().read([&](store::Database& db) {
            return sync::tables::loadSecrets(db, s, ann.device.account->resolveVaultId({}));
        });
    });
    // The stand-in retired access-2 unseen and handed out access-3 for the refresh token.
    EXPECT_EQ(kept.accessToken, std::optional<std::string>("access-3"));
    // The vault's own sync uses the renewed token too.
    ann.device.add("Mail", "mail-secret");
    EXPECT_EQ(ann.device.syncNow().uploaded, 1u);
}

}  // namespace
}  // namespace core::sharing
