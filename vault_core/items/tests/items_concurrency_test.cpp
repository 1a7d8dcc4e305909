// Several threads at once. Writers: to items of their own and to one shared
// item. Every acknowledged write must be in the store, each with its own
// version, and the store must stay sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "vault_core/items/item_fields.h"
#include "vault_core/items/tests/items_fixture.h"
#include "vault_core/items/text_fold.h"
#include "vault_core/store/database.h"

namespace core::items::testing {
namespace {

using core::testing::kindOf;
using Kind = CoreError::Kind;
using store::Database;

// Creates logins "entry N" with password "pw N"; their ids in that order.
std::vector<std::string> createEntries(Items& items, size_t n) {
    std::vector<ItemInput> inputs;
    for (size_t i = 0; i < n; ++i)
        inputs.push_back(loginInput("entry " + std::to_string(i), "pw " + std::to_string(i)));
    std::vector<std::string> ids;
    for (const auto& s : items.writes().createItems(inputs, std::nullopt))
        ids.push_back(s.id);
    return ids;
}

TEST_F(ItemsTest, ConcurrentWritersNeverLoseAnAcknowledgedWrite) {
    constexpr int kThreads = 6;
    constexpr int kWrites = 25;
    std::vector<std::string> own;
    own.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        own.push_back(
            items().writes().createItem(loginInput("own " + std::to_string(t)), std::nullopt).id);
    const std::string shared = items().writes().createItem(loginInput("shared"), std::nullopt).id;

    std::mutex mutex;
    std::map<uint32_t, std::optional<std::string>> acked;  // version -> password set then
    bool duplicateVersion = false;
    std::atomic<int> conflicts{0};
    auto ack = [&](uint32_t version, std::optional<std::string> password) {
        std::lock_guard lock(mutex);
        duplicateVersion |= !acked.emplace(version, std::move(password)).second;
    };

    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint32_t mine = 1;
            for (int i = 0; i < kWrites; ++i) {
                const std::string pw = std::to_string(t) + "-" + std::to_string(i);
                mine = items()
                           .writes()
                           .updateItem(own[t], mine, loginInput("own " + std::to_string(t), pw),
                                       std::nullopt)
                           .version;
                const uint32_t seen = items().reads().getItem(shared, std::nullopt).summary.version;
                try {
                    if (i % 3 == 2) {
                        ack(items()
                                .writes()
                                .setFavorite(shared, i % 2 == 0, seen, std::nullopt)
                                .version,
                            std::nullopt);
                    } else {
                        ack(items()
                                .writes()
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
            const auto d = items().reads().getItem(own[t], std::nullopt);
            EXPECT_EQ(d.summary.version, 1u + kWrites);
            EXPECT_EQ(loginOf(d).password, std::to_string(t) + "-" + std::to_string(kWrites - 1));
        }
        EXPECT_FALSE(duplicateVersion);
        ASSERT_FALSE(acked.empty());
        // The acknowledged versions are exactly 2 .. 1 + acks: none overwrote another.
        EXPECT_EQ(acked.begin()->first, 2u);
        EXPECT_EQ(acked.rbegin()->first, 1u + acked.size());
        const auto d = items().reads().getItem(shared, std::nullopt);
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

// The index opened at unlock, range by range on several threads, holds what
// the writes left: every item with the same summary and content, the files
// attached to their items, and damaged rows (in several ranges) apart and
// failing on their own, none of them lost or doubled.
TEST_F(ItemsTest, TheIndexOpenedAtUnlockHoldsWhatTheWritesLeft) {
    constexpr size_t kItems = 1000;  // several ranges and a short last one
    std::vector<std::string> ids = createEntries(items(), kItems);
    const std::vector<uint8_t> file{1, 2, 3};
    for (size_t i = 0; i < kItems; i += 97)
        items().attachments().addAttachment(ids[i], "f" + std::to_string(i), "text/plain", file,
                                            std::nullopt);
    // The content of three rows swapped in from other rows: they no longer open.
    const std::vector<size_t> damaged = {5, 400, kItems - 1};
    a().store().write([&](Database& db) {
        for (const size_t i : damaged) {
            db.run("UPDATE items SET body = (SELECT body FROM items WHERE id = ?) WHERE id = ?",
                   ids[(i + 1) % kItems], ids[i]);
        }
    });
    items().housekeeping().invalidate();
    std::map<std::string, ItemDetail> written;
    for (size_t i = 0; i < kItems; ++i) {
        if (std::find(damaged.begin(), damaged.end(), i) == damaged.end())
            written.emplace(ids[i], items().reads().getItem(ids[i], std::nullopt));
    }

    for (int round = 0; round < 3; ++round) {
        a().lockVault();
        a().unlock("pw");
        const auto listed = items().reads().listItems(VaultScope::all());
        ASSERT_EQ(listed.size(), written.size());
        for (const auto& summary : listed) {
            const auto it = written.find(summary.id);
            ASSERT_NE(it, written.end()) << summary.title;
            EXPECT_EQ(summary, it->second.summary);
            EXPECT_EQ(items().reads().getItem(summary.id, std::nullopt), it->second);
        }
        for (const size_t i : damaged) {
            EXPECT_EQ(kindOf([&] { items().reads().getItem(ids[i], std::nullopt); }),
                      Kind::corrupted);
        }
        EXPECT_EQ(items().housekeeping().itemsInMemory(), written.size());
    }
}

// An unlock starts opening the vault on the core's threads. Readers that come
// during it (lists, reads, hits and misses by title), a writer and, in some
// rounds, an invalidation race it: every read succeeds and sees the whole
// vault, and the write is never lost.
TEST_F(ItemsTest, ReadsDuringTheOpeningAtUnlockSeeTheWholeVault) {
    constexpr size_t kItems = 3000;
    constexpr int kRounds = 12;
    constexpr int kReaders = 6;
    std::vector<ItemInput> inputs;
    for (size_t i = 0; i < kItems; ++i)
        inputs.push_back(loginInput("item " + std::to_string(i)));
    std::vector<std::string> ids;
    for (const auto& s : items().writes().createItems(inputs, std::nullopt))
        ids.push_back(s.id);
    const std::string& probe = ids[kItems / 2];
    const std::string probeTitle = "item " + std::to_string(kItems / 2);

    for (int round = 0; round < kRounds; ++round) {
        a().lockVault();
        ASSERT_EQ(items().housekeeping().itemsInMemory(), 0u);
        a().unlock("pw");
        std::mutex mutex;
        std::vector<std::string> failures;
        auto fail = [&](std::string what) {
            std::lock_guard lock(mutex);
            failures.push_back(std::move(what));
        };
        const std::string password = "round " + std::to_string(round);
        std::vector<std::thread> threads;
        threads.reserve(kReaders);
        for (int t = 0; t < kReaders; ++t) {
            threads.emplace_back([&, t] {
                try {
                    switch (t % 3) {
                        case 0:
                            if (const auto n = items().reads().listItems(VaultScope::all()).size();
                                n != kItems) {
                                fail("listed " + std::to_string(n));
                            }
                            break;
                        case 1:
                            if (const auto s =
                                    items().reads().selectItem(probeTitle, VaultScope::all());
                                !s.item || s.item->summary.id != probe) {
                                fail("title lookup missed");
                            }
                            break;
                        default:
                            if (items()
                                    .reads()
                                    .selectItem("no such title", VaultScope::all())
                                    .outcome != Selection::Outcome::notFound) {
                                fail("a miss found something");
                            }
                            if (items()
                                    .reads()
                                    .getItem(ids[static_cast<size_t>(t) * 7], std::nullopt)
                                    .summary.id != ids[static_cast<size_t>(t) * 7])
                                fail("read the wrong item");
                    }
                } catch (const std::exception& e) {
                    fail(e.what());
                }
            });
        }
        threads.emplace_back([&] {
            try {
                const auto version = items().reads().getItem(probe, std::nullopt).summary.version;
                items().writes().updateItem(probe, version, loginInput(probeTitle, password),
                                            std::nullopt);
            } catch (const std::exception& e) {
                fail(std::string("write: ") + e.what());
            }
        });
        if (round % 3 == 2)
            threads.emplace_back([&] { items().housekeeping().invalidate(); });
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(failures, std::vector<std::string>{}) << "round " << round;
        EXPECT_EQ(loginOf(items().reads().getItem(probe, std::nullopt)).password, password);
        EXPECT_EQ(items().housekeeping().itemsInMemory(), kItems);
    }
}

// Reads of one item by id or title right after an unlock are answered from
// the rows their title tags name, or (rows without tags: a store from before
// them) from the heads before every content is open: each such read must
// still see the whole item (content and files), leave trashed namesakes out,
// report a title two items share as ambiguous, find no row that does not
// open (its head or its content damaged), and agree with the opened vault.
class ReadsOfOneItemTest : public ItemsTest, public ::testing::WithParamInterface<bool> {
protected:
    // Forgets every title tag, once the openings have set them all (but
    // that of `damaged`, whose head does not open).
    void untag(const std::string& damaged) {
        const auto untagged = [&] {
            return a().store().read([&](Database& db) {
                auto q = db.query("SELECT count(*) FROM items WHERE title_tag IS NULL AND id != ?",
                                  damaged);
                q.step();
                return q.int64(0);
            });
        };
        for (int i = 0; i < 500 && untagged() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a().store().write([](Database& db) { db.run("UPDATE items SET title_tag = NULL"); });
    }
};

INSTANTIATE_TEST_SUITE_P(TaggedOrNot, ReadsOfOneItemTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "tagged" : "untagged"; });

TEST_P(ReadsOfOneItemTest, ReadsOfOneItemDuringTheOpeningSeeItWhole) {
    constexpr size_t kItems = 4000;
    std::vector<std::string> ids = createEntries(items(), kItems);
    const std::string& withFile = ids[kItems - 7];
    const std::vector<uint8_t> bytes{1, 2, 3};
    items().attachments().addAttachment(withFile, "key.pem", "text/plain", bytes, std::nullopt);
    // A trashed item with the title of a live one, and two live ones sharing a title.
    const auto trashed =
        items().writes().createItem(loginInput("entry 12", "old"), std::nullopt).id;
    items().writes().deleteItem(trashed, std::nullopt);
    items().writes().createItem(loginInput("twin", "a"), std::nullopt);
    items().writes().createItem(loginInput("twin", "b"), std::nullopt);
    const ItemDetail fileDetail = items().reads().getItem(withFile, std::nullopt);
    const ItemDetail twelve = items().reads().getItem(ids[12], std::nullopt);
    ASSERT_EQ(fileDetail.attachments.size(), 1u);
    // Row 1999's head and row 3998's content swapped in from their neighbours.
    a().store().write([&](Database& db) {
        db.run("UPDATE items SET head = (SELECT head FROM items WHERE id = ?) WHERE id = ?",
               ids[2000], ids[1999]);
        db.run("UPDATE items SET body = (SELECT body FROM items WHERE id = ?) WHERE id = ?",
               ids[3999], ids[3998]);
    });
    items().housekeeping().invalidate();

    for (int round = 0; round < 8; ++round) {
        if (!GetParam())
            untag(ids[1999]);
        a().lockVault();
        a().unlock("pw");
        std::this_thread::sleep_for(std::chrono::microseconds(400 * round));
        const auto byTitle =
            items().reads().selectItem("ENTRY " + std::to_string(kItems - 7), VaultScope::all());
        ASSERT_EQ(byTitle.outcome, Selection::Outcome::found) << "round " << round;
        EXPECT_EQ(*byTitle.item, fileDetail) << "round " << round;
        const auto byId = items().reads().findItem(ids[12]);
        ASSERT_TRUE(byId) << "round " << round;
        EXPECT_EQ(*byId, twelve) << "round " << round;
        const auto live = items().reads().selectItem("entry 12", VaultScope::all());
        ASSERT_TRUE(live.item) << "round " << round;
        EXPECT_EQ(live.item->summary.id, ids[12]) << "round " << round;
        const auto twins = items().reads().selectItem("twin", VaultScope::all());
        EXPECT_EQ(twins.outcome, Selection::Outcome::ambiguous) << "round " << round;
        EXPECT_EQ(twins.candidates.size(), 2u) << "round " << round;
        EXPECT_EQ(items().reads().selectItem("entry 4x", VaultScope::all()).outcome,
                  Selection::Outcome::notFound)
            << "round " << round;
        EXPECT_FALSE(items().reads().findItem("no-such-id")) << "round " << round;
        for (const size_t damaged : {size_t{1999}, size_t{3998}}) {
            EXPECT_EQ(items()
                          .reads()
                          .selectItem("entry " + std::to_string(damaged), VaultScope::all())
                          .outcome,
                      Selection::Outcome::notFound)
                << "round " << round << ", row " << damaged;
            EXPECT_FALSE(items().reads().findItem(ids[damaged])) << "round " << round;
        }
    }
    EXPECT_EQ(items().reads().listItems(VaultScope::all()).size(), kItems + 1);
}

// Searches right after an unlock, while the vault is being opened (with or
// without title tags), from several threads at once, deep and as the App's
// list with a query: each finds every item it finds once the opening is
// over, by title, by content and by a file's name, the files of each hit
// attached, and no row that does not open.
using SearchesDuringTheOpeningTest = ReadsOfOneItemTest;
INSTANTIATE_TEST_SUITE_P(TaggedOrNot, SearchesDuringTheOpeningTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "tagged" : "untagged"; });

TEST_P(SearchesDuringTheOpeningTest, SearchesDuringTheOpeningFindEveryMatch) {
    constexpr size_t kItems = 3000;
    const std::vector<std::string> ids = createEntries(items(), kItems);
    const std::vector<uint8_t> bytes{1, 2, 3};
    for (const size_t i : {size_t{17}, size_t{1700}, size_t{2999}})
        items().attachments().addAttachment(ids[i], "deploy-key " + std::to_string(i) + ".pem",
                                            "text/plain", bytes, std::nullopt);
    items().writes().createItem(noteInput("memo", "the safe code is in entry 170"), std::nullopt);
    items().writes().deleteItem(ids[171], std::nullopt);
    // Row 1702's content swapped in from its neighbour: it does not open.
    a().store().write([&](Database& db) {
        db.run("UPDATE items SET body = (SELECT body FROM items WHERE id = ?) WHERE id = ?",
               ids[1703], ids[1702]);
    });
    items().housekeeping().invalidate();
    const std::vector<std::string> queries = {"entry 17",  "deploy-key", "key 1700.pem",
                                              "safe code", "ENTRY 2999", "no such text"};
    // Ids of the hits, sorted, and how many files the hits hold.
    const auto search = [&](const std::string& query) {
        std::vector<std::string> hits;
        size_t files = 0;
        items().reads().forEachMatch(query, VaultScope::all(), [&](const ItemView& v) {
            hits.push_back(v.summary.id);
            files += v.attachments.size();
        });
        std::sort(hits.begin(), hits.end());
        return std::make_pair(hits, files);
    };
    // What a pass over every text of the opened vault finds.
    std::map<std::string, std::pair<std::string, size_t>> texts;  // id -> text, files
    items().reads().forEachItem(VaultScope::all(), [&](const ItemView& v) {
        texts[v.summary.id] = {searchText(v.summary, v.body, v.customFields, v.attachments),
                               v.attachments.size()};
    });
    ASSERT_EQ(texts.size(), kItems);  // the memo in, row 1702 out
    EXPECT_FALSE(texts.contains(ids[1702]));
    std::vector<std::pair<std::vector<std::string>, size_t>> expected;
    for (const std::string& query : queries) {
        auto& [hits, files] = expected.emplace_back();
        for (const auto& [id, text] : texts) {
            if (matchesAllTerms(text.first, folded(query))) {
                hits.push_back(id);
                files += text.second;
            }
        }
        EXPECT_EQ(search(query), expected.back()) << query;
    }
    EXPECT_EQ(expected[1].first.size(), 3u);
    EXPECT_EQ(expected[1].second, 3u);
    EXPECT_EQ(expected[2].first, std::vector<std::string>{ids[1700]});
    EXPECT_EQ(expected[3].first.size(), 1u);
    EXPECT_TRUE(expected[5].first.empty());

    for (int round = 0; round < 6; ++round) {
        if (!GetParam())
            untag(ids[1702]);
        a().lockVault();
        a().unlock("pw");
        std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
        // Each query as a deep search and, in the next thread, as the App's
        // list with a query (the ids alone).
        std::vector<std::pair<std::vector<std::string>, size_t>> found(queries.size());
        std::vector<std::vector<std::string>> listed(queries.size());
        std::vector<std::thread> threads;
        for (size_t q = 0; q < queries.size(); ++q) {
            threads.emplace_back([&, q] { found[q] = search(queries[q]); });
            threads.emplace_back([&, q] {
                ItemFilter filter;
                filter.query = queries[q];
                for (const auto& row : items().reads().listItems(VaultScope::all(), filter))
                    listed[q].push_back(row.id);
                std::sort(listed[q].begin(), listed[q].end());
            });
        }
        for (auto& t : threads)
            t.join();
        for (size_t q = 0; q < queries.size(); ++q) {
            EXPECT_EQ(found[q], expected[q]) << "round " << round << ", " << queries[q];
            EXPECT_EQ(listed[q], expected[q].first) << "round " << round << ", " << queries[q];
        }
    }
    // Changes to the opened vault replace the texts of the items they change,
    // also next to the row that did not open.
    items().reads().forEachItem(VaultScope::all(), [](const ItemView&) {});
    const uint32_t version = items().reads().getItem(ids[1703], std::nullopt).summary.version;
    items().writes().updateItem(ids[1703], version, loginInput("renamed"), std::nullopt);
    items().writes().permanentlyDeleteItem(ids[1701], std::nullopt);
    EXPECT_EQ(search("entry 1703").first, std::vector<std::string>{});
    EXPECT_EQ(search("entry 1701").first, std::vector<std::string>{});
    EXPECT_EQ(search("renamed").first, std::vector<std::string>{ids[1703]});
    EXPECT_EQ(search("entry 1704").first, std::vector<std::string>{ids[1704]});
}

// The App's list of every item, asked for right after an unlock while the
// vault is being opened, with or without title tags: each summary of the
// opened vault once (trashed and archived items too, a row that does not
// open left out), for the active vault and for every vault, also while an
// item is being changed (then as it was or as it is); and the command line's
// list of every item with its content, also right after an unlock.
using ListsDuringTheOpeningTest = ReadsOfOneItemTest;
INSTANTIATE_TEST_SUITE_P(TaggedOrNot, ListsDuringTheOpeningTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "tagged" : "untagged"; });

TEST_P(ListsDuringTheOpeningTest, ListsWrittenDuringTheOpeningHoldEveryItem) {
    constexpr size_t kItems = 3000;
    const std::vector<std::string> ids = createEntries(items(), kItems);
    items().writes().deleteItem(ids[5], std::nullopt);
    items().writes().setArchived(ids[6], true, 1, std::nullopt);
    const std::string& changed = ids[7];
    const std::string& damaged = ids[2500];
    a().store().write([&](Database& db) {
        db.run("UPDATE items SET body = (SELECT body FROM items WHERE id = ?) WHERE id = ?",
               ids[2501], damaged);
    });
    items().housekeeping().invalidate();
    const auto byId = [](std::vector<ItemSummary> rows) {
        std::sort(rows.begin(), rows.end(),
                  [](const ItemSummary& x, const ItemSummary& y) { return x.id < y.id; });
        return rows;
    };
    const auto read = [&](const wire::Writer& w) {
        wire::Reader r(w.data(), w.size());
        auto rows = wire::get<std::vector<ItemSummary>>(r);
        EXPECT_EQ(r.remaining(), 0u);
        return byId(std::move(rows));
    };

    uint32_t before = 1;  // the changed item's version
    for (int round = 0; round < 8; ++round) {
        if (!GetParam())
            untag(damaged);
        a().lockVault();
        a().unlock("pw");
        std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
        std::thread writer;
        if (round % 2 == 1) {
            writer = std::thread([&] {
                items().writes().updateItem(
                    changed, before, loginInput("entry 7", std::to_string(round)), std::nullopt);
            });
        }
        // The command line's list: every item with its content and folded title, no files.
        std::vector<ItemSummary> visited;
        size_t withContent = 0, withFiles = 0, misfolded = 0;
        items().reads().forEachListed(VaultScope::all(), [&](const ItemView& v) {
            visited.push_back(v.summary);
            withContent += v.body.as<ItemBodyDto_Login>() ? 1 : 0;
            withFiles += v.attachments.empty() ? 0 : 1;
            misfolded += v.foldedTitle == folded(v.summary.title) ? 0 : 1;
        });
        wire::Writer active, all;
        items().reads().writeItemList(VaultScope::active(), {}, active);
        items().reads().writeItemList(VaultScope::all(), {}, all);
        if (writer.joinable())
            writer.join();
        const std::vector<ItemSummary> expected =
            byId(items().reads().listItems(VaultScope::all()));
        ASSERT_EQ(expected.size(), kItems - 1) << "round " << round;
        EXPECT_EQ(withContent, expected.size()) << "round " << round;
        EXPECT_EQ(withFiles, 0u) << "round " << round;
        EXPECT_EQ(misfolded, 0u) << "round " << round;
        for (const auto& listed : {read(active), read(all), byId(visited)}) {
            ASSERT_EQ(listed.size(), expected.size()) << "round " << round;
            for (size_t i = 0; i < listed.size(); ++i) {
                if (listed[i].id != changed) {
                    EXPECT_EQ(listed[i], expected[i]) << "round " << round;
                    continue;
                }
                EXPECT_EQ(listed[i].id, expected[i].id);
                EXPECT_TRUE(listed[i].version == before || listed[i].version == expected[i].version)
                    << "round " << round;
            }
        }
        for (const ItemSummary& row : expected) {
            if (row.id == changed)
                before = row.version;
        }
    }
}

// The first list and the first searches after an unlock, while the vaults are
// being opened (with or without title tags), from several threads at once:
// each visits exactly what the same read visits once the opening is over, in
// the same order (the list by folded title, then id, across two vaults; a
// search in the order of the rows), also when an item is created and another
// renamed right after the unlock (the opening then starts over and the reads
// see both changes).
using FirstReadsAfterUnlockTest = ReadsOfOneItemTest;
INSTANTIATE_TEST_SUITE_P(TaggedOrNot, FirstReadsAfterUnlockTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "tagged" : "untagged"; });

TEST_P(FirstReadsAfterUnlockTest, TheFirstListAndSearchesAreThoseOfTheOpenedVaults) {
    constexpr size_t kItems = 3000;
    std::vector<std::string> ids = createEntries(items(), kItems);
    // Titles alike in their first sixteen bytes and beyond, alike once folded,
    // and the same title in both vaults.
    a().createNamedVault("work", "Work", "");
    std::vector<ItemInput> work;
    for (size_t i = 0; i < 600; ++i) {
        const std::string title = i % 3 == 0 ? "Entry " + std::to_string(i)
                                  : i % 3 == 1
                                      ? "a title longer than sixteen bytes " + std::to_string(i % 7)
                                      : "\u00c9NTRY " + std::to_string(i % 50);
        work.push_back(loginInput(title, "work pw " + std::to_string(i)));
    }
    items().writes().createItems(work, "work");
    items().writes().createItem(noteInput("memo", "entry 1700 is in the safe"), std::nullopt);
    const std::string damaged = ids[1500];
    a().store().write([&](Database& db) {
        db.run("UPDATE items SET body = (SELECT body FROM items WHERE id = ?) WHERE id = ?",
               ids[1501], damaged);
    });
    items().housekeeping().invalidate();
    const std::vector<std::string> queries = {"entry 17",        "work pw 5", "longer than 3",
                                              "entry 1700 safe", "renamed",   "no such text"};
    // What each read visits: the list's ids and folded titles, and each search's ids.
    struct Reads {
        std::vector<std::pair<std::string, std::string>> listed;
        std::vector<std::vector<std::string>> found;
        bool operator==(const Reads&) const = default;
    };
    const auto list = [&] {
        std::vector<std::pair<std::string, std::string>> out;
        items().reads().forEachListed(VaultScope::all(), [&](const ItemView& v) {
            out.emplace_back(v.summary.id, v.foldedTitle);
        });
        return out;
    };
    const auto search = [&](const std::string& query) {
        std::vector<std::string> out;
        items().reads().forEachMatch(query, VaultScope::all(),
                                     [&](const ItemView& v) { out.push_back(v.summary.id); });
        return out;
    };
    // The same reads once the opening is over.
    const auto settled = [&] {
        items().reads().forEachItem(VaultScope::all(), [](const ItemView&) {});
        Reads out{list(), {}};
        for (const std::string& query : queries)
            out.found.push_back(search(query));
        return out;
    };
    const Reads before = settled();
    ASSERT_EQ(before.listed.size(), kItems + 600);  // the memo in, the damaged row out
    EXPECT_GT(before.found[0].size(), 111u);        // entry 17, 170-179, 1700-1799, and in work
    EXPECT_EQ(before.found[3].size(), 1u);          // the memo's text
    EXPECT_TRUE(before.found[4].empty());

    for (int round = 0; round < 6; ++round) {
        if (!GetParam())
            untag(damaged);
        a().lockVault();
        a().unlock("pw");
        std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
        std::string created, renamed;
        if (round % 2 == 1) {
            created =
                items()
                    .writes()
                    .createItem(loginInput("entry 17 new " + std::to_string(round)), std::nullopt)
                    .id;
            renamed = ids[static_cast<size_t>(round)];
            const uint32_t version = items().reads().getItem(renamed, std::nullopt).summary.version;
            items().writes().updateItem(
                renamed, version, loginInput("renamed " + std::to_string(round)), std::nullopt);
        }
        // The list and each search in threads of their own, all at once.
        Reads first{{}, std::vector<std::vector<std::string>>(queries.size())};
        std::vector<std::thread> threads;
        threads.emplace_back([&] { first.listed = list(); });
        for (size_t q = 0; q < queries.size(); ++q)
            threads.emplace_back([&, q] { first.found[q] = search(queries[q]); });
        for (auto& t : threads)
            t.join();
        const Reads after = settled();
        EXPECT_EQ(first, after) << "round " << round;
        if (!created.empty()) {
            EXPECT_EQ(after.listed.size(), before.listed.size() + (round + 1) / 2);
            EXPECT_EQ(std::count(first.found[0].begin(), first.found[0].end(), created), 1)
                << "round " << round;
            // One more item renamed each time.
            EXPECT_EQ(first.found[4].size(), static_cast<size_t>(round + 1) / 2)
                << "round " << round;
            EXPECT_EQ(std::count(first.found[4].begin(), first.found[4].end(), renamed), 1)
                << "round " << round;
        }
    }
}

// A list that needs only the summaries, and the first list and searches that read the ranges of
// the opening, leave the rest of the opening to the opening threads. A build given up before one
// of them takes it (here while they are all busy with a larger vault), by a dropped index or a
// lock, is still ended: a reader that was waiting on it goes on, and the vault opens whole.
TEST_F(ItemsTest, ABuildGivenUpWhileLeftToTheOpeningThreadsStillEnds) {
    a().createNamedVault("big", "Big", "");
    std::vector<ItemInput> many;
    for (size_t i = 0; i < 12000; ++i)
        many.push_back(noteInput("big " + std::to_string(i), "text"));
    items().writes().createItems(many, "big");
    const std::vector<std::string> ids = createEntries(items(), 400);
    const VaultScope scope = VaultScope::of("default");
    // The reads that leave the rest to the threads.
    const std::function<void()> reads[] = {
        [&] {
            wire::Writer listed;
            items().reads().writeItemList(scope, {}, listed);
        },
        [&] { items().reads().forEachListed(scope, [](const ItemView&) {}); },
        [&] { items().reads().forEachMatch("entry", scope, [](const ItemView&) {}); },
    };
    for (int round = 0; round < 24; ++round) {
        const bool byLock = round % 2 == 1;
        a().lockVault();
        // One row of the larger vault without its title tag (as in an older store), so that its
        // rows are read whole before they are opened and every opening thread is busy with them.
        a().store().write([](Database& db) {
            db.run(
                "UPDATE items SET title_tag = NULL WHERE rowid = "
                "(SELECT min(rowid) FROM items WHERE vault_id = 'big')");
        });
        a().unlock("pw");
        reads[static_cast<size_t>(round / 2 % 3)]();
        // A reader that joins the opening while its rest waits for the threads.
        auto visit = std::async(std::launch::async, [&] {
            size_t n = 0;
            try {
                items().reads().forEachItem(scope, [&](const ItemView&) { ++n; });
            } catch (const CoreError&) {
                // Locked while it waited.
            }
            return n;
        });
        if (byLock)
            a().lockVault();
        else
            items().housekeeping().invalidate();
        if (visit.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "round " << round << ": the reader waits on a build nobody ends";
            std::fflush(stdout);
            std::abort();  // the reader never returns, so neither would this test
        }
        visit.get();  // what it saw depends on when the index was dropped
        if (byLock)
            a().unlock("pw");
        size_t whole = 0;
        items().reads().forEachItem(scope, [&](const ItemView&) { ++whole; });
        EXPECT_EQ(whole, ids.size()) << "round " << round;
    }
}

// A lock at any point of the opening stops it: readers either get the whole
// vault or "not unlocked", nothing stays in memory, and the next unlock opens
// the vault afresh.
TEST_F(ItemsTest, ALockDuringTheOpeningStopsItAndKeepsNothing) {
    constexpr size_t kItems = 3000;
    std::vector<ItemInput> inputs;
    for (size_t i = 0; i < kItems; ++i)
        inputs.push_back(noteInput("note " + std::to_string(i), "text " + std::to_string(i)));
    items().writes().createItems(inputs, std::nullopt);

    for (int round = 0; round < 16; ++round) {
        a().lockVault();
        a().unlock("pw");
        std::atomic<bool> locked{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        readers.reserve(4);
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                // A few reads each: a stream of them would keep the lock waiting.
                for (int i = 0; i < 3 && !locked; ++i) {
                    try {
                        if (items().reads().listItems(VaultScope::all()).size() != kItems)
                            ++wrong;
                    } catch (const CoreError& e) {
                        if (e.kind() != CoreError::Kind::notUnlocked)
                            ++wrong;
                    }
                }
            });
        }
        // A different point of the opening each round.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * round));
        a().lockVault();
        locked = true;
        for (auto& r : readers)
            r.join();
        EXPECT_EQ(wrong.load(), 0) << "round " << round;
        EXPECT_EQ(items().housekeeping().itemsInMemory(), 0u) << "round " << round;
    }
    a().unlock("pw");
    EXPECT_EQ(items().reads().listItems(VaultScope::all()).size(), kItems);
}

// An unlock reads the sealed rows of every vault while it derives its key
// (here the derivation is made to last until both vaults' rows are being
// read). A wrong password drops what was read, a vault whose key does not
// open drops its rows once the keys are in place, and a right one opens
// every item of what was read.
TEST_F(ItemsTest, RowsReadAheadOfAnUnlockAreKeptOnlyForTheKeysThatOpenThem) {
    a().createNamedVault("work", "Work", "");
    const auto ids = createEntries(items(), 600);
    items().writes().createItem(loginInput("at work"), "work");
    std::atomic<bool> readAhead{true};
    const int slowDerivation = a().addUnlockAttemptListener([&](bool started) {
        for (int i = 0; started && i < 1000 && items().housekeeping().openingsUnderWay() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (started && items().housekeeping().openingsUnderWay() < 2)
            readAhead = false;
    });
    for (int round = 0; round < 4; ++round) {
        a().lockVault();
        EXPECT_EQ(kindOf([&] { a().unlock("wrong"); }), Kind::invalidCredentials);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(items().housekeeping().openingsUnderWay(), 0u)
                << "round " << round << ", look " << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        a().unlock("pw");
        EXPECT_EQ(items().reads().listItems(VaultScope::all()).size(), ids.size() + 1)
            << "round " << round;
        EXPECT_EQ(items().reads().getItem(ids[17], std::nullopt).summary.title, "entry 17");
    }
    // The work vault's key no longer opens: its rows are read for nothing.
    a().lockVault();
    a().store().write([](Database& db) {
        db.run(
            "UPDATE vaults SET key_wrap = (SELECT key_wrap FROM vaults WHERE id = 'default') "
            "WHERE id = 'work'");
    });
    a().unlock("pw");
    EXPECT_EQ(items().reads().listItems(VaultScope::all()).size(), ids.size());
    bool dropped = false;
    for (int i = 0; i < 500 && !dropped; ++i) {
        dropped = items().housekeeping().openingsUnderWay() == 0;
        if (!dropped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(readAhead) << "the rows were not read during the key derivation";
    a().removeUnlockAttemptListener(slowDerivation);
}

}  // namespace
}  // namespace core::items::testing
