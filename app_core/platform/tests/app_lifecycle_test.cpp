/*
 * Checks that a lifecycle object passes a repeated state on to its listener only once, and that a
 * focus handle calls its attached callback only while the owner object lives.
 */
#include <vector>

#include <gtest/gtest.h>

#include "app_core/platform/app_lifecycle.h"
#include "app_core/platform/focus_handle.h"

using namespace tessaro::platform;

namespace {

TEST(AppLifecycleTest, ListenersHearEachChangeOnce) {
    AppLifecycle lifecycle;
    std::vector<AppLifecycleState> heard;
    const int id = lifecycle.addListener([&](AppLifecycleState s) { heard.push_back(s); });
    lifecycle.report(AppLifecycleState::inactive);
    lifecycle.report(AppLifecycleState::inactive);
    lifecycle.report(AppLifecycleState::detached);
    lifecycle.removeListener(id);
    // Reported after the removal, so this state must be missing from the list compared below.
    lifecycle.report(AppLifecycleState::resumed);
    EXPECT_EQ(heard, (std::vector{AppLifecycleState::inactive, AppLifecycleState::detached}));
}

TEST(FocusHandleTest, RequestsReachOnlyALiveOwner) {
    FocusHandle handle("vaultSearch");
    int focused = 0;
    handle.requestFocus();  // nobody attached yet
    auto* owner = new QObject;
    handle.attach(owner, [&] { ++focused; });
    handle.requestFocus();
    // Deleting the owner is the only detaching done here; the request after it must leave the
    // count at 1.
    delete owner;
    handle.requestFocus();
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(handle.debugLabel(), "vaultSearch");
}

}  // namespace
