// Several threads writing at once: to items of their own and to one shared
// item. Every acknowledged write must be in the store, each with its own
// version, and the store must stay sound.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "vault_core/items/tests/items_fixture.h"
#include "vault_core/store/database.h"

namespace core::items::testing {
namespace {

TEST_F(ItemsTest, ConcurrentWritersNeverLoseAnAcknowledgedWrite) {
    constexpr int kThreads = 6;
    constexpr int kWrites = 25;
    std::vector<std::string> own;
    for (int t = 0; t < kThreads; ++t)
        own.push_back(items().createItem(loginInput("own " + std::to_string(t)), std::nullopt).id);
    const std::string shared = items().createItem(loginInput("shared"), std::nullopt).id;

    std::mutex mutex;
    std::map<uint32_t, std::optional<std::string>> acked;  // version -> password set then
    bool duplicateVersion = false;
    std::atomic<int> conflicts{0};
    auto ack = [&](uint32_t version, std::optional<std::string> password) {
        std::lock_guard lock(mutex);
        duplicateVersion |= !acked.emplace(version, std::move(password)).second;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint32_t mine = 1;
            for (int i = 0; i < kWrites; ++i) {
                const std::string pw = std::to_string(t) + "-" + std::to_string(i);
                mine = items()
                           .updateItem(own[t], mine, loginInput("own " + std::to_string(t), pw),
                                       std::nullopt)
                           .version;
                const uint32_t seen = items().getItem(shared, std::nullopt).summary.version;
                try {
                    if (i % 3 == 2) {
                        ack(items().setFavorite(shared, i % 2 == 0, seen, std::nullopt).version,
                            std::nullopt);
                    } else {
                        ack(items()
                                .updateItem(shared, seen, loginInput("shared", pw), std::nullopt)
                                .version,
                            pw);
                    }
                } catch (const CoreError& e) {
                    ASSERT_EQ(e.kind(), CoreError::Kind::versionConflict) << describe(e);
                    EXPECT_NE(e.stored(), seen);
                    EXPECT_EQ(e.expected(), seen);
                    ++conflicts;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();

    auto check = [&] {
        for (int t = 0; t < kThreads; ++t) {
            const auto d = items().getItem(own[t], std::nullopt);
            EXPECT_EQ(d.summary.version, 1u + kWrites);
            EXPECT_EQ(loginOf(d).password, std::to_string(t) + "-" + std::to_string(kWrites - 1));
        }
        EXPECT_FALSE(duplicateVersion);
        ASSERT_FALSE(acked.empty());
        // The acknowledged versions are exactly 2 .. 1 + acks: none overwrote another.
        EXPECT_EQ(acked.begin()->first, 2u);
        EXPECT_EQ(acked.rbegin()->first, 1u + acked.size());
        const auto d = items().getItem(shared, std::nullopt);
        EXPECT_EQ(d.summary.version, 1u + acked.size());
        std::optional<std::string> last;
        for (const auto& [version, pw] : acked) {
            if (pw)
                last = pw;
        }
        EXPECT_EQ(loginOf(d).password, last);
    };
    check();
    restartAndUnlock();
    check();
    a().store().read([](store::Database& db) {
        auto q = db.prepare("PRAGMA integrity_check");
        q.step();
        EXPECT_EQ(q.text(0), "ok");
        return 0;
    });
    RecordProperty("conflicts", conflicts.load());
}

}  // namespace
}  // namespace core::items::testing
