// Cores as programs own them: several in one process, each with its own account, lock state
// and parts, and the C entry points answering for the one attached.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "testing/temp_dir/temp_dir.h"
#include "vault_core/core/core.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/ffi/dispatcher.h"
#include "vault_core/ffi/entry_points.h"
#include "vault_core/items/items.h"
#include "vault_core/sync/sync_tables.h"
#include "wire_codec/schema/sync_types.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SyncLog = wire::schema::SyncLogDto<wire::schema::StdSide>;
constexpr const char* kPassword = "correct horse";

core::CoreOptions optionsFor(const std::filesystem::path& dataDir) {
    core::CoreOptions o;
    o.account.dataDir = dataDir;
    o.account.kdf = core::crypto::minimumParams();
    o.workerThreads = 2;
    return o;
}

// A call as App makes it, run by the core's own dispatcher; the result of a call that succeeded.
template <class T>
T call(core::Core& c, const wire::FunctionInfo& f, const Bytes& args) {
    const auto reply = ffi::Dispatcher::execute(c.dispatcher().registry(), f.number, args);
    wire::Reader r(reply->data(), reply->size());
    const uint8_t action = r.u8();
    if (action != 0) {
        ADD_FAILURE() << f.qualifiedName << " answered action " << int(action) << ": "
                      << (action == 1 ? core::describe(core::CoreError::decode(r)) : r.text());
        return T{};
    }
    return wire::get<T>(r);
}

SyncLog syncNow(core::Core& c) {
    return call<SyncLog>(c, wire::fn::sync::syncNow, wire::encoded(std::optional<std::string>()));
}

core::items::ItemInput login(const std::string& title) {
    core::items::ItemInput in;
    in.title = title;
    in.body = core::items::ItemBodyDto::password({.password = "s3cret", .notes = std::nullopt});
    return in;
}

// Two accounts' devices, each a whole core over a data folder of its own, syncing through one
// folder: what one writes the other reads after a run, and each keeps its own lock state.
TEST(Cores, TwoInOneProcessSyncThroughAFolder) {
    testkit::TempDir root;
    const std::string folder = (root.path() / "location").string();
    core::Core first(optionsFor(root.path() / "first"));
    core::Core second(optionsFor(root.path() / "second"));

    first.account().createVault(kPassword);
    const auto made = first.items().writes().createItem(login("Mail"), std::nullopt);
    first.sync().configureFolder(core::sync::kLocalFolder, folder, std::nullopt, std::nullopt);
    EXPECT_EQ(syncNow(first).uploaded, 1u);

    EXPECT_FALSE(second.account().accountExists());
    core::sync::BootstrapRequest join;
    join.provider = core::sync::kLocalFolder;
    join.folder = folder;
    join.masterPassword = kPassword;
    second.sync().bootstrap(join);
    const auto joined = second.items().reads().listItems(core::items::VaultScope::active());
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].id, made.id);
    EXPECT_EQ(joined[0].title, "Mail");

    second.items().writes().updateItem(made.id, joined[0].version, login("Mail (work)"),
                                       std::nullopt);
    EXPECT_EQ(syncNow(second).uploaded, 1u);
    EXPECT_EQ(syncNow(first).downloaded, 1u);
    EXPECT_EQ(first.items().reads().getItem(made.id, std::nullopt).summary.title, "Mail (work)");

    // One core's lock is its own.
    first.account().lockVault();
    EXPECT_FALSE(first.account().isUnlocked());
    EXPECT_TRUE(second.account().isUnlocked());
    EXPECT_EQ(second.items().reads().getItem(made.id, std::nullopt).summary.title, "Mail (work)");
}

// The replies the entry points post, by port.
std::mutex repliesMutex;
std::condition_variable repliesChanged;
std::map<int64_t, Bytes> replies;

bool collect(int64_t port, const uint8_t* data, size_t length) {
    std::lock_guard lock(repliesMutex);
    replies[port].assign(data, data + length);
    repliesChanged.notify_all();
    return true;
}

// isUnlocked through the C entry points, as App calls it: the reply message.
Bytes isUnlockedThroughTheEntryPoints(int64_t port) {
    uint8_t* buffer = tessaro_core_vec_alloc(0);
    tessaro_core_dispatch(wire::fn::vault::isUnlocked.number, port, buffer, 0, 0);
    std::unique_lock lock(repliesMutex);
    EXPECT_TRUE(repliesChanged.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return replies.contains(port); }))
        << "no reply on port " << port;
    return replies[port];
}

Bytes boolReply(bool value) {
    return {0, static_cast<uint8_t>(value ? 1 : 0)};
}

TEST(Cores, TheEntryPointsAnswerForTheAttachedCore) {
    tessaro_core_store_post_message(&collect);
    ASSERT_EQ(tessaro_core_init_messaging(), 0);
    testkit::TempDir root;
    core::Core open(optionsFor(root.path() / "open"));
    open.account().createVault(kPassword);

    // Before any core is attached, a call is answered and says why it did not run.
    const Bytes none = isUnlockedThroughTheEntryPoints(1);
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(none[0], 3);  // a panic text: isUnlocked cannot fail otherwise
    const std::string text(none.begin() + 5, none.end());
    EXPECT_EQ(text, "the core is not running");

    open.attachEntryPoints();
    EXPECT_EQ(isUnlockedThroughTheEntryPoints(2), boolReply(true));
    {
        core::Core locked(optionsFor(root.path() / "locked"));
        locked.attachEntryPoints();
        EXPECT_EQ(isUnlockedThroughTheEntryPoints(3), boolReply(false));
    }
    // The core that stopped let go; the entry points attach nothing on their own.
    const Bytes after = isUnlockedThroughTheEntryPoints(4);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], 3);
    open.attachEntryPoints();
    EXPECT_EQ(isUnlockedThroughTheEntryPoints(5), boolReply(true));
}

TEST(Cores, EveryModuleRegistersOnlyTableFunctions) {
    testkit::TempDir root;
    // A function outside the table would make the registration throw.
    std::unique_ptr<core::Core> c;
    ASSERT_NO_THROW(c = std::make_unique<core::Core>(optionsFor(root.path())));
    const ffi::Registry& r = c->dispatcher().registry();
    EXPECT_NE(r.find(wire::fn::app::ping.number), nullptr);
    EXPECT_NE(r.find(wire::fn::app::versionInfo.number), nullptr);
    EXPECT_NE(r.find(wire::fn::relay::relayPutAnswer.number), nullptr);
}

}  // namespace
