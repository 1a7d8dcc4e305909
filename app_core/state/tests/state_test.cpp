/*
 * Pins down how a ProviderContainer computes, caches, propagates and drops the values of plain,
 * state, family and notifier providers. The providers are shared constants, and each test gets
 * fresh values by making its own container. The Counts objects do outlive a test: factories bump
 * them as they run, so a test that checks them resets them first. Tests drive the graph with set,
 * invalidate or a notifier's method, then compare what listeners heard with how often factories
 * ran. Auto-dispose values are dropped through posted events, so those tests run these by hand
 * before asking holds().
 */
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app_core/state/state.h"

using namespace tessaro::state;

namespace {

// Delivers what is already posted without starting an event loop, so a test decides when pending
// disposal takes place.
void runPostedEvents() {
    QCoreApplication::sendPostedEvents();
}

// Counts factory runs and onDispose calls; assigning {} sets both back to zero.
struct Counts {
    int built = 0;
    int disposed = 0;
};

// ---- plain, state and derived providers ----

const StateProvider<int> counterProvider{"counterProvider", 1};
Counts doubledCounts;
const Provider<int> doubledProvider{"doubledProvider", [](Ref ref) {
                                        ++doubledCounts.built;
                                        return ref.watch(counterProvider) * 2;
                                    }};

TEST(ProviderContainerTest, DerivedValueFollowsWhatItWatches) {
    doubledCounts = {};
    ProviderContainer c;
    EXPECT_EQ(c.read(doubledProvider), 2);
    c.set(counterProvider, 5);
    EXPECT_EQ(c.read(doubledProvider), 10);
    EXPECT_EQ(c.read(doubledProvider), 10);
    EXPECT_EQ(doubledCounts.built, 2);  // once per change of what it watches, not per read
}

TEST(ProviderContainerTest, ListenerHearsPreviousAndNextOfEachRealChange) {
    ProviderContainer c;
    std::vector<std::pair<int, int>> heard;
    // Listening computes the first value, 1 * 2 = 2, without reporting it. It becomes the previous
    // value of the first call, so setting 3 and then 4 gives (2, 6) and (6, 8).
    c.listen(doubledProvider, nullptr, [&](int prev, int next) { heard.emplace_back(prev, next); });
    c.set(counterProvider, 3);
    c.set(counterProvider, 3);  // no change: nothing to hear
    c.set(counterProvider, 4);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{2, 6}, {6, 8}}));
}

const StateProvider<int> parityInputProvider{"parityInputProvider", 0};
Counts parityCounts;
Counts parityLabelCounts;
// Turns many inputs into two possible results, so an input can change while this value stays
// equal.
const Provider<bool> isEvenProvider{"isEvenProvider", [](Ref ref) {
                                        ++parityCounts.built;
                                        return ref.watch(parityInputProvider) % 2 == 0;
                                    }};
const Provider<QString> parityLabelProvider{
    "parityLabelProvider", [](Ref ref) {
        ++parityLabelCounts.built;
        return ref.watch(isEvenProvider) ? QStringLiteral("even") : QStringLiteral("odd");
    }};

TEST(ProviderContainerTest, AnEqualDerivedValueStopsThePropagation) {
    parityCounts = {};
    parityLabelCounts = {};
    ProviderContainer c;
    int heard = 0;
    c.listen(parityLabelProvider, nullptr, [&](const QString&) { ++heard; });
    c.set(parityInputProvider, 2);  // still even
    c.set(parityInputProvider, 4);
    // One run for the listen and one each for 2 and 4: the parity has to be recomputed before it
    // can be found equal.
    EXPECT_EQ(parityCounts.built, 3);
    EXPECT_EQ(parityLabelCounts.built, 1);  // never rebuilt: what it watches did not change
    EXPECT_EQ(heard, 0);
    // 5 is odd, so the parity flips, the label is rebuilt a second time and the listener hears its
    // first change.
    c.set(parityInputProvider, 5);
    EXPECT_EQ(parityLabelCounts.built, 2);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(c.read(parityLabelProvider), "odd");
}

// a -> b, a -> c, (b, c) -> d: d must never see b and c from different moments.
const StateProvider<int> diamondSourceProvider{"diamondSourceProvider", 1};
const Provider<int> diamondLeftProvider{
    "diamondLeftProvider", [](Ref ref) { return ref.watch(diamondSourceProvider) + 1; }};
const Provider<int> diamondRightProvider{
    "diamondRightProvider", [](Ref ref) { return ref.watch(diamondSourceProvider) * 10; }};
Counts diamondCounts;
// Joins both branches in one pair, so a mix of old and new inputs would show up in the value
// itself.
const Provider<std::pair<int, int>> diamondJoinProvider{
    "diamondJoinProvider", [](Ref ref) {
        ++diamondCounts.built;
        return std::make_pair(ref.watch(diamondLeftProvider), ref.watch(diamondRightProvider));
    }};

TEST(ProviderContainerTest, ADiamondIsRecomputedOnceWithConsistentInputs) {
    diamondCounts = {};
    ProviderContainer c;
    std::vector<std::pair<int, int>> seen;
    c.listen(diamondJoinProvider, nullptr,
             [&](const std::pair<int, int>& v) { seen.push_back(v); });
    c.set(diamondSourceProvider, 2);
    // Source 2 gives 2 + 1 = 3 and 2 * 10 = 20. A join run between the two branches would have
    // added a mixed pair such as (3, 10), and a third build.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 20}}));
    EXPECT_EQ(diamondCounts.built, 2);
}

// Subscribes in alternation to show that the provider's place in the graph comes first and
// subscription order second: both counter listeners run before doubled-1, although that one
// subscribed earliest.
TEST(ProviderContainerTest, ListenersRunInSubscriptionOrderUpstreamFirst) {
    ProviderContainer c;
    std::vector<QString> order;
    c.listen(doubledProvider, nullptr, [&](int) { order.push_back("doubled-1"); });
    c.listen(counterProvider, nullptr, [&](int) { order.push_back("counter-1"); });
    c.listen(doubledProvider, nullptr, [&](int) { order.push_back("doubled-2"); });
    c.listen(counterProvider, nullptr, [&](int) { order.push_back("counter-2"); });
    c.set(counterProvider, 7);
    EXPECT_EQ(order, (std::vector<QString>{"counter-1", "counter-2", "doubled-1", "doubled-2"}));
}

TEST(ProviderContainerTest, FireImmediatelyDeliversTheCurrentValueOnce) {
    ProviderContainer c;
    c.set(counterProvider, 4);
    std::vector<std::pair<int, int>> heard;
    c.listen(doubledProvider, nullptr, [&](int prev, int next) { heard.emplace_back(prev, next); },
             {.fireImmediately = true});
    // With counter at 4 the value is 8. There is no earlier value to report, so the immediate call
    // passes the current one as both previous and next.
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{8, 8}}));
}

TEST(ProviderContainerTest, AListenerMaySetAnotherProvider) {
    ProviderContainer c;
    // Sets a second provider while the change to the first is still being delivered. 11 is above
    // 10, so parityInputProvider goes from 0 to 11 and the label from even to odd, all before the
    // outer set() returns.
    c.listen(counterProvider, nullptr, [&](int next) {
        if (next > 10)
            c.set(parityInputProvider, next);
    });
    std::vector<QString> labels;
    c.listen(parityLabelProvider, nullptr, [&](const QString& l) { labels.push_back(l); });
    c.set(counterProvider, 11);
    EXPECT_EQ(labels, (std::vector<QString>{"odd"}));
    EXPECT_EQ(c.read(parityInputProvider), 11);
}

// ---- overrides ----

const Provider<QString> greetingProvider{"greetingProvider",
                                         [](Ref) { return QStringLiteral("hello"); }};
const Provider<QString> shoutProvider{
    "shoutProvider", [](Ref ref) { return ref.watch(greetingProvider).toUpper(); }};
// The factory made by mustBeBound throws when it is run, so declaring the provider and building a
// container without a binding both succeed; the read is what fails.
const Provider<std::shared_ptr<int>> unboundProvider{
    "unboundProvider",
    mustBeBound<std::shared_ptr<int>>("unboundProvider must be overridden by host app")};

TEST(ProviderContainerTest, OverridesReplaceAProviderInOneContainerOnly) {
    ProviderContainer bound({greetingProvider.overrideWithValue("bonjour")});
    ProviderContainer plain;
    // shoutProvider itself is not overridden; it watches greetingProvider through the container it
    // is read from and so picks up that container's binding.
    EXPECT_EQ(bound.read(shoutProvider), "BONJOUR");  // what depends on it sees the binding
    EXPECT_EQ(plain.read(shoutProvider), "HELLO");
}

TEST(ProviderContainerTest, AProviderWithoutDefaultFailsUntilBound) {
    ProviderContainer plain;
    try {
        plain.read(unboundProvider);
        FAIL() << "read must fail";
    } catch (const ProviderNotBound& e) {
        EXPECT_STREQ(e.what(), "unboundProvider must be overridden by host app");
    }
    auto value = std::make_shared<int>(42);
    ProviderContainer bound({unboundProvider.overrideWithValue(value)});
    // Comparing shared pointers compares addresses, so this checks that the very object that was
    // bound comes back.
    EXPECT_EQ(bound.read(unboundProvider), value);
}

TEST(ProviderContainerTest, TheLastOverrideOfAProviderWins) {
    ProviderContainer c(
        {greetingProvider.overrideWithValue("one"), greetingProvider.overrideWithValue("two")});
    EXPECT_EQ(c.read(greetingProvider), "two");
}

// ---- families ----

Counts lengthCounts;
const Family<Provider<int>, QString> lengthProvider{"lengthProvider", [](Ref, QString text) {
                                                        ++lengthCounts.built;
                                                        return static_cast<int>(text.size());
                                                    }};

TEST(ProviderContainerTest, AFamilyHasOneValuePerArgument) {
    lengthCounts = {};
    ProviderContainer c;
    EXPECT_EQ(c.read(lengthProvider("abc")), 3);
    EXPECT_EQ(c.read(lengthProvider("abc")), 3);
    EXPECT_EQ(c.read(lengthProvider("hello")), 5);
    // One build for "abc", whose second read is served from the container, and one for "hello".
    EXPECT_EQ(lengthCounts.built, 2);
    EXPECT_TRUE(c.holds(lengthProvider("abc")));
    // Asking holds() about an argument that was not read must not build its value.
    EXPECT_FALSE(c.holds(lengthProvider("xyz")));
}

TEST(ProviderContainerTest, FamilyOverridesCoverEveryMemberOrOne) {
    // Binds the whole family and one member of it. "abc" takes the family's factory, 3 * 100 =
    // 300, while "ab" gives its own -1 and not 200.
    ProviderContainer c({lengthProvider.overrideWith(
                             [](Ref, QString t) { return static_cast<int>(t.size()) * 100; }),
                         lengthProvider("ab").overrideWithValue(-1)});
    EXPECT_EQ(c.read(lengthProvider("ab")), -1);
    EXPECT_EQ(c.read(lengthProvider("abc")), 300);
}

TEST(ProviderContainerTest, InvalidatingAFamilyRebuildsEveryMember) {
    lengthCounts = {};
    ProviderContainer c;
    c.listen(lengthProvider("a"), nullptr, [](int) {});
    c.read(lengthProvider("bb"));
    // The listened member "a" is rebuilt here and the unobserved "bb" at its next read: two first
    // builds and two rebuilds make 4.
    c.invalidate(lengthProvider);
    c.read(lengthProvider("bb"));
    EXPECT_EQ(lengthCounts.built, 4);
}

// ---- auto-dispose ----

Counts sessionCounts;
// Returns its own build number, so a rebuilt value can be told from a kept one: 1 the first time,
// 2 after a drop. Each run registers its own clean-up.
const Provider<int> sessionProvider{"sessionProvider",
                                    [](Ref ref) {
                                        ++sessionCounts.built;
                                        ref.onDispose([] { ++sessionCounts.disposed; });
                                        return sessionCounts.built;
                                    },
                                    Lifetime::autoDispose};
// Gets the auto-dispose lifetime through autoDispose() instead of the constructor argument, and by
// watching sessionProvider keeps that one held while it is held itself.
const Provider<int> sessionPlusOneProvider = Provider<int>("sessionPlusOneProvider", [](Ref ref) {
                                                 return ref.watch(sessionProvider) + 1;
                                             }).autoDispose();

TEST(ProviderContainerTest, AutoDisposedValueIsDroppedWhenUnobservedAndBuiltAgain) {
    sessionCounts = {};
    ProviderContainer c;
    auto sub = c.listen(sessionProvider, nullptr, [](int) {});
    runPostedEvents();
    EXPECT_TRUE(c.holds(sessionProvider));  // listened: kept
    // Closing the last subscription leaves the value unobserved; the drop is checked after the
    // posted events have run.
    sub.close();
    runPostedEvents();
    EXPECT_FALSE(c.holds(sessionProvider));
    EXPECT_EQ(sessionCounts.disposed, 1);
    EXPECT_EQ(c.read(sessionProvider), 2);  // built again
}

TEST(ProviderContainerTest, AutoDisposeFollowsTheChainOfWatchers) {
    sessionCounts = {};
    ProviderContainer c;
    auto sub = c.listen(sessionPlusOneProvider, nullptr, [](int) {});
    runPostedEvents();
    EXPECT_TRUE(c.holds(sessionProvider));  // watched by a listened provider
    sub.close();
    // One run is enough for both levels: with the outer value dropped, sessionProvider has no
    // watcher left and goes too.
    runPostedEvents();
    EXPECT_FALSE(c.holds(sessionPlusOneProvider));
    EXPECT_FALSE(c.holds(sessionProvider));
    EXPECT_EQ(sessionCounts.disposed, 1);
}

// The counterpart of the auto-dispose tests: a provider with the default lifetime stays held after
// a plain read, though nothing listens to it or watches it.
TEST(ProviderContainerTest, KeptValuesSurviveWithoutObservers) {
    doubledCounts = {};
    ProviderContainer c;
    c.read(doubledProvider);
    runPostedEvents();
    EXPECT_TRUE(c.holds(doubledProvider));
}

// ---- subscriptions bound to a QObject ----

TEST(ProviderContainerTest, ASubscriptionEndsWithItsQObject) {
    sessionCounts = {};
    ProviderContainer c;
    int heard = 0;
    // A plain QObject stands for a widget. It is created with new because the test deletes it
    // halfway through to end the subscriptions tied to it.
    auto* widget = new QObject;
    auto sub = c.listen(counterProvider, widget, [&](int) { ++heard; });
    c.listen(sessionProvider, widget, [](int) {});
    c.set(counterProvider, 2);
    EXPECT_EQ(heard, 1);
    delete widget;
    // The handle held by the test must notice the end as well, though close() was not called on
    // it.
    EXPECT_FALSE(sub.isActive());
    c.set(counterProvider, 3);
    EXPECT_EQ(heard, 1);
    runPostedEvents();
    EXPECT_FALSE(c.holds(sessionProvider));  // its only listener went with the widget
}

TEST(ProviderContainerTest, ContainerTeardownRunsDisposersAndEndsSubscriptions) {
    sessionCounts = {};
    // Declared outside the block so that the handle outlives the container it came from.
    Subscription sub;
    {
        ProviderContainer c;
        sub = c.listen(sessionProvider, nullptr, [](int) {});
        EXPECT_TRUE(sub.isActive());
    }
    // Teardown runs the clean-up directly; no posted events are needed here, unlike after close().
    EXPECT_EQ(sessionCounts.disposed, 1);
    EXPECT_FALSE(sub.isActive());
    sub.close();  // harmless after the container is gone
}

// ---- invalidate, refs, cycles ----

Counts stampCounts;
// Like sessionProvider it returns its build number, but it keeps its value when unobserved.
const Provider<int> stampProvider{"stampProvider", [](Ref ref) {
                                      ref.onDispose([] { ++stampCounts.disposed; });
                                      return ++stampCounts.built;
                                  }};

TEST(ProviderContainerTest, InvalidateRebuildsAListenedValueAtOnce) {
    stampCounts = {};
    ProviderContainer c;
    std::vector<int> heard;
    c.listen(stampProvider, nullptr, [&](int v) { heard.push_back(v); });
    c.invalidate(stampProvider);
    // Build 1 was the value at the time of listening and is not reported; the rebuild gives 2
    // without a read in between.
    EXPECT_EQ(heard, std::vector<int>{2});
    EXPECT_EQ(stampCounts.disposed, 1);  // the first value's clean-up ran before the rebuild
}

TEST(ProviderContainerTest, InvalidatingAnUnobservedValueRebuildsItOnTheNextRead) {
    stampCounts = {};
    ProviderContainer c;
    EXPECT_EQ(c.read(stampProvider), 1);
    c.invalidate(stampProvider);
    // Nobody listens, so invalidate() just marks the value as outdated, and the factory waits for
    // the next read.
    EXPECT_EQ(stampCounts.built, 1);
    EXPECT_EQ(c.read(stampProvider), 2);
}

const StateProvider<bool> switchProvider{"switchProvider", false};
Counts branchCounts;
// What this watches depends on the switch: counterProvider is reached when it is true and skipped
// otherwise, so the set of dependencies changes from run to run.
const Provider<int> branchProvider{"branchProvider", [](Ref ref) {
                                       ++branchCounts.built;
                                       return ref.watch(switchProvider) ? ref.watch(counterProvider)
                                                                        : 0;
                                   }};

TEST(ProviderContainerTest, OnlyWhatTheLastComputationWatchedCounts) {
    branchCounts = {};
    ProviderContainer c;
    c.listen(branchProvider, nullptr, [](int) {});
    c.set(counterProvider, 9);  // not watched yet
    EXPECT_EQ(branchCounts.built, 1);
    c.set(switchProvider, true);
    EXPECT_EQ(c.read(branchProvider), 9);
    c.set(counterProvider, 10);
    EXPECT_EQ(c.read(branchProvider), 10);
    // This rebuild does not reach counterProvider, which drops it from the dependencies. The count
    // is taken afterwards, so the check covers the following set() alone.
    c.set(switchProvider, false);
    const int before = branchCounts.built;
    c.set(counterProvider, 11);  // no longer watched
    EXPECT_EQ(branchCounts.built, before);
}

// Declared ahead so that the factory of cycleAProvider can name it. The factories run on a read,
// when both objects have been constructed.
extern const Provider<int> cycleBProvider;
const Provider<int> cycleAProvider{"cycleAProvider",
                                   [](Ref ref) { return ref.watch(cycleBProvider); }};
const Provider<int> cycleBProvider{"cycleBProvider",
                                   [](Ref ref) { return ref.watch(cycleAProvider); }};

TEST(ProviderContainerTest, ACycleIsReportedInsteadOfRecursingForever) {
    ProviderContainer c;
    EXPECT_THROW(c.read(cycleAProvider), ProviderCycle);
}

// ---- notifiers ----

class Tally : public Notifier<QList<int>> {
public:
    Tally() : Notifier({}) {}
    void add(int v) {
        // Works on a copy, so the old list is still intact when setState() compares it with the
        // new one.
        auto next = state();
        next.push_back(v);
        setState(next);
    }
    // Hands back an equal state, to show that a call to setState() alone does not count as a
    // change.
    void touch() { setState(state()); }
};

const NotifierProvider<Tally> tallyProvider{"tallyProvider",
                                            [](Ref) { return std::make_shared<Tally>(); }};
const Provider<int> tallySumProvider{"tallySumProvider", [](Ref ref) {
                                         int sum = 0;
                                         for (int v : ref.watch(tallyProvider))
                                             sum += v;
                                         return sum;
                                     }};

TEST(ProviderContainerTest, ANotifiersStateIsWatchedLikeAValue) {
    ProviderContainer c;
    std::vector<int> sums;
    c.listen(tallySumProvider, nullptr, [&](int s) { sums.push_back(s); });
    int changes = 0;
    c.listen(tallyProvider, nullptr, [&](const QList<int>&) { ++changes; });
    auto tally = c.notifier(tallyProvider);
    tally->add(2);
    tally->touch();  // same state: nobody hears of it
    tally->add(3);
    // The sum is 0 when listening starts and is not reported; adding 2 and then 3 gives 2 and 5.
    // The list listener hears two changes for three method calls.
    EXPECT_EQ(sums, (std::vector<int>{2, 5}));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(c.read(tallyProvider), (QList<int>{2, 3}));
}

// Adds nothing to Tally; it exists to give the override a different concrete type.
class LoudTally : public Tally {};

TEST(ProviderContainerTest, ANotifierProviderCanBeBoundToASubclassInstance) {
    auto loud = std::make_shared<LoudTally>();
    ProviderContainer c({tallyProvider.overrideWithValue(loud)});
    EXPECT_EQ(c.notifier(tallyProvider), loud);
    // Changes the object through the test's own pointer; the sum of 1 shows that the container
    // follows this instance and not one made by the default factory.
    loud->add(1);
    EXPECT_EQ(c.read(tallySumProvider), 1);
}

}  // namespace
