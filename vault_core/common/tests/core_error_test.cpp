/*
 * Pins the bytes and the display text of sample errors. Each row is encoded and compared, then
 * decoded from the expected bytes and compared again.
 */
#include "vault_core/common/core_error.h"

#include <gtest/gtest.h>

namespace {

using core::CoreError;

TEST(CoreError, EncodesLikeTheBridgeUnionAndRoundTrips) {
    // Each row starts with the variant's number in four bytes, lowest first. Fields follow without
    // padding: two bytes for schemaTooOld, four for each version, eight for the 256 that reads 0,
    // 1, 0 and so on. Text has a four-byte length before it, 13 for "name is empty".
    const struct {
        CoreError error;
        std::vector<uint8_t> wire;
        const char* text;
    } cases[] = {
        {CoreError::notUnlocked(), {0, 0, 0, 0}, "FfiError.notUnlocked()"},
        {CoreError::versionConflict(3, 2),
         {6, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0},
         "FfiError.versionConflict(stored: 3, expected: 2)"},
        {CoreError::schemaTooOld(1), {5, 0, 0, 0, 1, 0}, "FfiError.schemaTooOld(field0: 1)"},
        {CoreError::invalidInput("name is empty"),
         {9, 0, 0, 0, 13, 0, 0, 0, 'n', 'a', 'm', 'e', ' ', 'i', 's', ' ', 'e', 'm', 'p', 't', 'y'},
         "FfiError.invalidInput(field0: name is empty)"},
        {CoreError::remoteIndexLost(~0ULL),
         {12, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255},
         "FfiError.remoteIndexLost(field0: 18446744073709551615)"},
        {CoreError::foreignVault(), {13, 0, 0, 0}, "FfiError.foreignVault()"},
        {CoreError::costlyDerivation(uint64_t{3}, uint64_t{256}, std::string("t1")),
         {15, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 't', '1'},
         "FfiError.costlyDerivation(seconds: 3, memory: 256, ticket: t1)"},
    };
    for (const auto& c : cases) {
        wire::Writer w;
        c.error.encode(w);
        EXPECT_EQ(w.toVector(), c.wire) << c.text;
        wire::Reader r(c.wire);
        const CoreError back = CoreError::decode(r);
        EXPECT_EQ(back, c.error) << c.text;
        // The text comes from the decoded error, so it also shows that the fields survived.
        EXPECT_EQ(core::describe(back), c.text);
    }
}

}  // namespace
