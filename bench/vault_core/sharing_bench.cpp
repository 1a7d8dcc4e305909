// Shared vaults over each sync back-end, with its server on 127.0.0.1: fetching another account's
// identity (one read and the pin), writing one content file (with the flush that makes it
// durable), and removing a member with a new key, which seals every content file of the vault
// again (500 files in 50 folders, found by walking the location).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "testing/sync/test_servers.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "vault_core/sharing/sync_location.h"

namespace {

using namespace core;

// The values are the benchmark arguments and also the indexes into kNames, so both lists must keep
// the same order. The registrations run from kFolder to kLan, so a new back-end belongs between
// these two or the ranges must change.
enum Backend { kFolder, kWebdav, kDropbox, kLan };
const char* const kNames[] = {"folder", "webdav", "dropbox", "lan"};

// One account with its own data folder and the layers above it. Each object is built on those
// before it, so the members are declared in that order: destruction runs backwards, from sharing
// to the folder.
struct Core {
    explicit Core(sync::SyncServiceOptions so) {
        AccountOptions o;
        o.dataDir = dir.path();
        // The minimum derivation keeps the password steps from hiding the cost of the back-end.
        o.kdf = crypto::minimumParams();
        account = std::make_unique<Account>(o);
        account->createVault("pw");
        items = std::make_unique<items::Items>(*account);
        sync = std::make_unique<sync::SyncService>(*account, *items, std::move(so));
        // Sharing gets its location from this core's sync service, so configuring a back-end on
        // that service is what decides where shared files go.
        sharing = std::make_unique<sharing::SharedVaults>(*account, sharing::syncLocationOf(*sync));
    }
    testkit::TempDir dir;
    std::unique_ptr<Account> account;
    std::unique_ptr<items::Items> items;
    std::unique_ptr<sync::SyncService> sync;
    std::unique_ptr<sharing::SharedVaults> sharing;
};

// Ann and Bob sharing "Family" through one back-end; Ann works through it (on the local network
// Bob's desktop serves the folder).
struct Pair {
    // The order matters: servers first, because their addresses go into the options, then both
    // cores, the back-end settings, the identities, and last the vault and its second member.
    explicit Pair(Backend b) {
        sync::SyncServiceOptions so;
        so.lan.bindAddress = "127.0.0.1";
        // Port 0 lets the system choose a free port, so the two cores do not compete for one. The
        // real number comes back from startLanServer().
        so.lan.port = 0;
        if (b == kWebdav) {
            // The certificate has to be in the folder before the server starts with it, and its
            // fingerprint is what both clients are configured with below.
            fingerprint = sync::testing::makeCertificate(certs.path());
            webdav.emplace(root.path(), certs.path(), "ann", "pw");
        }
        if (b == kDropbox) {
            dropbox.emplace(std::vector<std::string>{"dropbox", root.path().string()});
            // Both kinds of request go to the one local server. This must be set before the cores
            // are made, as each takes its own copy of the options.
            so.backends.dropbox.apiBase = dropbox->base();
            so.backends.dropbox.contentBase = dropbox->base();
            so.backends.dropbox.appKey = "bench";
        }
        ann = std::make_unique<Core>(so);
        bob = std::make_unique<Core>(so);
        // With kLan no branch applies, as only Ann gets a location there, after pairing.
        for (Core* c : {ann.get(), bob.get()}) {
            auto& s = *c->sync;
            if (b == kFolder)
                s.configureFolder(sync::kLocalFolder, (root.path() / "T").string(), {}, {});
            if (b == kWebdav)
                s.configureWebdav(webdav->url("T/"), "ann", std::string("pw"), fingerprint, {}, {});
            if (b == kDropbox)
                s.configureDropbox("access-1", std::string("refresh-1"), std::string("/T"), {}, {});
        }
        if (b == kLan) {
            // Bob's server must be up first: its port, fingerprint and pairing code are the input
            // of Ann's pairing, and the token from that pairing goes into her configuration.
            const auto info = bob->sync->startLanServer(std::nullopt, std::nullopt);
            const auto paired =
                ann->sync->lan().pair("127.0.0.1", info.port, info.fingerprint, info.pairingCode);
            ann->sync->configureLanPaired("127.0.0.1", info.port, info.fingerprint, paired.token,
                                          {}, {});
        }
        ann->sharing->enableSharing("ann@example.com", "pw", std::nullopt);
        bob->sharing->enableSharing("bob@example.com", "pw", std::nullopt);
        // Bob's identity has to be published before addBob() can fetch it from the location.
        ann->sharing->publishSelfIdentity("pw");
        bob->sharing->publishSelfIdentity("pw");
        vault = ann->sharing->createSharedVault("ann@example.com", "pw", "Family").id;
        addBob();
    }
    // Used for the first setup and again after each timed removal. It fetches the identity anew
    // and adds the member under the keys found there.
    void addBob() {
        const auto id = ann->sharing->fetchRemoteIdentity("bob@example.com");
        ann->sharing->addSharedMember("ann@example.com", "pw", vault, id.accountId,
                                      id.x25519PublicKey, id.ed25519PublicKey, "member");
    }

    // Declared before the servers and cores, so the folders are destroyed after everything that
    // uses them.
    testkit::TempDir root, certs;
    std::string fingerprint;
    std::optional<sync::testing::WebdavServer> webdav;
    std::optional<sync::testing::FakeServer> dropbox;
    std::unique_ptr<Core> ann, bob;
    std::string vault;
};

const std::vector<uint8_t> kContent(2048, 'x');

// The setup has already fetched this identity once in addBob(), so the loop times repeated
// fetches.
void BM_FetchIdentity(benchmark::State& state) {
    Pair p(static_cast<Backend>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(p.ann->sharing->fetchRemoteIdentity("bob@example.com"));
    state.SetLabel(kNames[state.range(0)]);
}

void BM_PutContent(benchmark::State& state) {
    Pair p(static_cast<Backend>(state.range(0)));
    int i = 0;
    // The names repeat after 100 writes: the first 100 make new files and later ones write over
    // them, so the vault stops growing however many iterations run.
    for (auto _ : state)
        p.ann->sharing->putContent(p.vault, "items/i" + std::to_string(i++ % 100), kContent);
    state.SetLabel(kNames[state.range(0)]);
}

void BM_RemoveWithNewKey500Files(benchmark::State& state) {
    Pair p(static_cast<Backend>(state.range(0)));
    // Ten files go into each folder: file 137 becomes "items/f13/i137". This is done once, ahead
    // of the timed loop.
    for (int i = 0; i < 500; ++i) {
        p.ann->sharing->putContent(
            p.vault, "items/f" + std::to_string(i / 10) + "/i" + std::to_string(i), kContent);
    }
    for (auto _ : state) {
        // The last argument asks for the new key, without which this would not measure the
        // sealing.
        p.ann->sharing->removeSharedMember("ann@example.com", "pw", p.vault, "bob@example.com",
                                           true);
        state.PauseTiming();
        // Bob has to be a member again before the next iteration can remove him.
        p.addBob();
        state.ResumeTiming();
    }
    state.SetLabel(kNames[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_FetchIdentity)->DenseRange(kFolder, kLan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutContent)->DenseRange(kFolder, kLan)->Unit(benchmark::kMillisecond);
// The count is fixed because the library otherwise calls the function again with growing counts,
// and each call would build a new pair and write the 500 files.
BENCHMARK(BM_RemoveWithNewKey500Files)
    ->DenseRange(kFolder, kLan)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
