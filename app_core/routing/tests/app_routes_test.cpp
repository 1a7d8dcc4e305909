/*
 * Compares the path builders with literal paths, including an id with reserved characters and an
 * empty one, so that a change which starts to escape or reject ids shows up here.
 */
#include <gtest/gtest.h>

#include "app_core/routing/app_routes.h"

namespace {

TEST(AppRoutesTest, PathsInsertTheIdUnchanged) {
    struct Case {
        QString got;
        QString want;
    } cases[] = {
        {tessaro::AppRoutes::itemPath("abc"), "/item/abc"},
        {tessaro::AppRoutes::editItemPath("abc"), "/item/abc/edit"},
        {tessaro::AppRoutes::sharedVaultMembersPath("sv-1"), "/settings/shared-vaults/sv-1"},
        {tessaro::AppRoutes::itemPath("a/b c?"), "/item/a/b c?"},  // no escaping
        {tessaro::AppRoutes::editItemPath(""), "/item//edit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

}  // namespace
