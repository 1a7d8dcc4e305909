// The vault service over a scripted core that answers in whatever order the test chooses: a
// reload that an older one overtakes, or that a confirmed write overtakes, never brings the
// older state back, and a reload reads the list and the scan only, never every item.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <functional>
#include <optional>

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "testing/fake_core/fake_core.h"
#include "testing/task_wait/await_task.h"

namespace {

using namespace tessaro;
using bridge::ItemSummary;
using bridge_test::awaitTask;

constexpr int32_t kListItems = 84;
constexpr int32_t kGetItem = 54;
constexpr int32_t kSetFavorite = 162;
constexpr int32_t kScan = 189;

template <class T>
fake_core::Bytes answer(const T& value) {
    wire::Writer w;
    wire::put(w, value);
    return fake_core::result(fake_core::Bytes(w.data(), w.data() + w.size()));
}

ItemSummary row(QString id, uint32_t version, bool favorite = false) {
    return ItemSummary{.id = id,
                       .kind = "login",
                       .title = "Item " + id,
                       .favorite = favorite,
                       .createdAt = 1'700'000'000'000,
                       .updatedAt = 1'700'000'000'000 + version,
                       .version = version,
                       .vaultId = QStringLiteral("default")};
}

class VaultServiceOrder : public ::testing::Test {
protected:
    void SetUp() override {
        awaitTask(_bridge.init(
            bridge::CoreLibrary(QStringLiteral("the fake core"), &fake_core::FakeCore::lookup)));
        _core.script(kScan,
                     [](const fake_core::Call&) { return answer(bridge::WatchtowerReportDto{}); });
    }

    // The oldest call of `function` still waiting for its answer.
    fake_core::Call held(int32_t function) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            for (const auto& c : _core.heldCalls()) {
                if (c.function == function)
                    return c;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ADD_FAILURE() << "no call of " << function;
        return {};
    }
    void reply(const fake_core::Call& call, fake_core::Bytes message) {
        _core.reply(call.port, std::move(message));
        _core.flush();
        // Let the answer reach its task.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    int callsOf(int32_t function) const {
        const auto calls = _core.calls();
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.function == function; }));
    }

    fake_core::FakeCore _core;
    bridge::VeltoBridge _bridge;
};

TEST_F(VaultServiceOrder, AnOlderReloadThatArrivesLastIsDropped) {
    FfiVaultService s(_bridge, {});
    reply(held(kListItems), answer(QList<ItemSummary>{row("a", 1), row("b", 1)}));
    ASSERT_EQ(s.state().size(), 2);

    auto older = s.refresh();
    const auto olderCall = held(kListItems);
    auto newer = s.refresh();
    const auto calls = _core.heldCalls();
    const auto newerCall = *std::find_if(calls.rbegin(), calls.rend(),
                                         [](const auto& c) { return c.function == kListItems; });
    ASSERT_NE(newerCall.port, olderCall.port);
    // "b" was deleted in between: the newer list is the truth.
    reply(newerCall, answer(QList<ItemSummary>{row("a", 2)}));
    reply(olderCall, answer(QList<ItemSummary>{row("a", 1), row("b", 1)}));
    awaitTask(std::move(newer));
    awaitTask(std::move(older));
    ASSERT_EQ(s.state().size(), 1);
    EXPECT_EQ(s.state()[0].version, 2);
    EXPECT_EQ(callsOf(kGetItem), 0);
}

TEST_F(VaultServiceOrder, AReloadStartedBeforeAConfirmedWriteIsDropped) {
    FfiVaultService s(_bridge, {});
    reply(held(kListItems), answer(QList<ItemSummary>{row("a", 1)}));

    auto before = s.refresh();
    const auto stale = held(kListItems);
    s.toggleFavorite("a");
    EXPECT_TRUE(s.get("a")->favorite);
    reply(held(kSetFavorite), answer(row("a", 2, true)));
    EXPECT_TRUE(s.get("a")->favorite);
    EXPECT_EQ(s.get("a")->version, 2);
    // The list read before the write holds the old favourite: it is read again.
    reply(stale, answer(QList<ItemSummary>{row("a", 1)}));
    EXPECT_TRUE(s.get("a")->favorite);
    reply(held(kListItems), answer(QList<ItemSummary>{row("a", 2, true)}));
    awaitTask(std::move(before));
    EXPECT_TRUE(s.get("a")->favorite);
    EXPECT_EQ(s.writesInFlight(), 0);
    EXPECT_EQ(callsOf(kGetItem), 0);
}

// The first list's security facts come from the watchtower's scan that its listeners start as it
// comes in (one scan of the core for both); a scan started before the list came in is not taken.
TEST_F(VaultServiceOrder, TheFirstListsFactsShareTheScanStartedAsItCameIn) {
    const auto weakFinding = [](QString id) {
        return bridge::WatchtowerFindingDto{id, "weak_password", "warning", "Weak", std::nullopt};
    };
    _core.script(kScan, [&](const fake_core::Call&) {
        return answer(bridge::WatchtowerReportDto{.findings = {weakFinding("a")}});
    });
    auto scans = std::make_shared<WatchtowerScans>(_bridge);
    FfiWatchtowerService watchtower(_bridge, platform::systemClock(), scans);
    const auto factsIn = [](const FfiVaultService& s) {
        QElapsedTimer t;
        t.start();
        while (s.derivedFactCount() == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return s.derivedFactCount() > 0;
    };

    FfiVaultService s(_bridge, {}, platform::systemClock(), false, scans);
    std::optional<QCoro::Task<WatchtowerReport>> firstScan;
    s.addListener([&](const ItemRows&, const ItemRows& next) {
        if (!next.isEmpty() && !firstScan)
            firstScan.emplace(watchtower.scan(false));
    });
    reply(held(kListItems), answer(QList<ItemSummary>{row("a", 1), row("b", 1)}));
    ASSERT_TRUE(firstScan.has_value());
    EXPECT_EQ(awaitTask(std::move(*firstScan)).findings.size(), 1);
    ASSERT_TRUE(factsIn(s));
    EXPECT_EQ(callsOf(kScan), 1);
    EXPECT_TRUE(s.get("a")->flags.weak);
    EXPECT_FALSE(s.get("b")->flags.weak);
    EXPECT_EQ(s.derivedFactCount(), 2);

    // A scan already on its way before the list came in: the facts get a scan of their own.
    FfiVaultService later(_bridge, {}, platform::systemClock(), false, scans);
    auto early = watchtower.scan(false);
    reply(held(kListItems), answer(QList<ItemSummary>{row("a", 1)}));
    awaitTask(std::move(early));
    ASSERT_TRUE(factsIn(later));
    EXPECT_EQ(callsOf(kScan), 3);
    EXPECT_TRUE(later.get("a")->flags.weak);

    // Without shared scans, each asks the core.
    FfiVaultService alone(_bridge, {});
    reply(held(kListItems), answer(QList<ItemSummary>{row("b", 1)}));
    ASSERT_TRUE(factsIn(alone));
    EXPECT_EQ(callsOf(kScan), 4);
}

// The scan for the facts of a first list is asked for once the window has painted that list
// (its repaint is posted at low priority as the list comes in): the scan's work on the core would
// otherwise share the machine with the paint. It is asked for once, and its facts come in.
TEST_F(VaultServiceOrder, TheFirstListsScanIsAskedForOnceTheWindowHasPaintedIt) {
    class Window final : public QObject {
    public:
        std::function<void()> onRepaint;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::UpdateRequest)
                return QObject::event(e);
            onRepaint();
            return true;
        }
    } window;
    std::optional<int> scansAtList, scansAtRepaint;
    window.onRepaint = [&] { scansAtRepaint = callsOf(kScan); };
    FfiVaultService s(_bridge, {});
    s.addListener([&](const ItemRows&, const ItemRows& next) {
        if (next.isEmpty() || scansAtList)
            return;
        scansAtList = callsOf(kScan);
        QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    });
    reply(held(kListItems), answer(QList<ItemSummary>{row("a", 1), row("b", 1)}));
    ASSERT_EQ(scansAtList, 0);
    ASSERT_EQ(scansAtRepaint, 0);
    QElapsedTimer t;
    t.start();
    while (s.derivedFactCount() == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(callsOf(kScan), 1);
    EXPECT_EQ(s.derivedFactCount(), 2);
}

// The places of the entries are worked out again when a reload moved them: after reloads that
// reorder, drop and add items, each read finds its own entry or none, and a write changes the
// entry it was asked for.
TEST_F(VaultServiceOrder, ReadsAndWritesFindTheirEntryAfterReloadsThatMovedThem) {
    FfiVaultService s(_bridge, {});
    // Also as each list comes in, before the table of places is made again.
    int checkedAsShown = 0;
    s.addListener([&](const ItemRows&, const ItemRows& next) {
        for (const QString id : {"a", "b", "c", "d"}) {
            const bool listed = std::any_of(next.begin(), next.end(),
                                            [&](const VaultItem& i) { return i.id == id; });
            const auto item = s.get(id);
            EXPECT_EQ(item.has_value(), listed) << id.toStdString();
            EXPECT_EQ(s.stored(id).has_value(), listed) << id.toStdString();
            if (item) {
                EXPECT_EQ(item->id, id);
            }
        }
        ++checkedAsShown;
    });
    reply(held(kListItems), answer(QList<ItemSummary>{row("a", 1), row("b", 1), row("c", 1)}));
    const struct {
        QList<ItemSummary> list;
        QStringList ids;
    } reloads[] = {
        {{row("c", 1), row("a", 1)}, {"c", "a"}},
        {{row("d", 1), row("c", 2), row("a", 1), row("b", 1)}, {"d", "c", "a", "b"}},
        {{row("b", 1), row("d", 1)}, {"b", "d"}},
    };
    for (const auto& r : reloads) {
        SCOPED_TRACE(r.ids.join(',').toStdString());
        auto reload = s.refresh();
        reply(held(kListItems), answer(r.list));
        awaitTask(std::move(reload));
        QStringList shown;
        for (const VaultItem& i : s.state())
            shown << i.id;
        EXPECT_EQ(shown, r.ids);
        for (const QString id : {"a", "b", "c", "d"}) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_EQ(s.get(id).has_value(), r.ids.contains(id));
            EXPECT_EQ(s.stored(id).has_value(), r.ids.contains(id));
            if (const auto item = s.get(id)) {
                EXPECT_EQ(item->id, id);
            }
        }
    }
    // A write to the second entry changes that one, and the core answers for it.
    s.toggleFavorite("d");
    EXPECT_TRUE(s.get("d")->favorite);
    EXPECT_FALSE(s.get("b")->favorite);
    const auto write = held(kSetFavorite);
    reply(write, answer(row("d", 2, true)));
    EXPECT_TRUE(s.stored("d")->favorite);
    EXPECT_EQ(s.stored("d")->version, 2);
    EXPECT_FALSE(s.stored("b")->favorite);
    EXPECT_EQ(s.state().size(), 2);
    EXPECT_GE(checkedAsShown, 4);
}

TEST_F(VaultServiceOrder, ALoadAnsweredAfterALockIsDropped) {
    FfiVaultService s(_bridge, {});
    const auto first = held(kListItems);
    s.clearOnLock();
    reply(first, answer(QList<ItemSummary>{row("a", 1)}));
    EXPECT_TRUE(s.state().isEmpty());
}

}  // namespace
