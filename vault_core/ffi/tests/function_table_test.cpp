/*
 * Pins the numbers, names and fallible flags of the function table, and the rules by which a
 * registry accepts handlers. The numbers are written out as literals, so renumbering a function
 * fails here even if the table stays consistent in itself. The registry test relies on the same
 * layout: 107 is taken by ping, 5 is a gap and 194 is the last table number.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vault_core/ffi/registry.h"
#include "wire_codec/function_table.h"

namespace {

using wire::FunctionTable;

TEST(FunctionTable, NumbersAreAlphabeticalPositionsOfTheNames) {
    const auto everything = FunctionTable::all();
    // 143 alphabetical functions plus the five numbered 190 to 194.
    ASSERT_EQ(everything.size(), 148u);
    // The functions added later follow the alphabetical ones.
    const auto all = everything.first(143);
    EXPECT_EQ(all.back().number, FunctionTable::kLastAlphabetical);
    // Both comparisons are strict, so duplicate numbers and duplicate names fail too, even across
    // modules.
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_LT(all[i - 1].number, all[i].number) << all[i].qualifiedName;
        // Numbering is by function name alone, whatever the module.
        EXPECT_LT(all[i - 1].name, all[i].name)
            << all[i - 1].qualifiedName << " / " << all[i].qualifiedName;
        EXPECT_EQ(all[i].qualifiedName,
                  std::string(all[i].module) + "::" + std::string(all[i].name));
    }
    EXPECT_EQ(all.front().number, 1);
    EXPECT_EQ(everything.back().number, FunctionTable::kHighestNumber);
}

TEST(FunctionTable, AddedFunctionsTakeTheNumbersAboveTheAlphabeticalOnes) {
    EXPECT_EQ(FunctionTable::find(190)->qualifiedName, "vault::prepareRecoveryKey");
    EXPECT_EQ(FunctionTable::find(191)->qualifiedName, "vault::commitRecoveryKey");
    EXPECT_TRUE(wire::fn::vault::commitRecoveryKey.fallible);
    EXPECT_EQ(FunctionTable::find(192)->qualifiedName, "crypto::allowCostlyDerivation");
    EXPECT_EQ(FunctionTable::find(193)->qualifiedName, "crypto::costlyDerivationElapsed");
    EXPECT_EQ(FunctionTable::find(194)->qualifiedName, "crypto::cancelCostlyDerivation");
}

TEST(FunctionTable, GapsAreTheFunctionsAppNeverCalls) {
    // These 46 gaps and the 148 entries add up to the highest number, 194.
    const std::set<int32_t> gaps{5,   7,   10,  20,  23,  24,  31,  37,  40,  49,  53,  55,
                                 60,  70,  72,  80,  82,  86,  88,  98,  99,  100, 101, 102,
                                 104, 105, 109, 116, 123, 131, 132, 133, 137, 138, 151, 153,
                                 154, 157, 160, 165, 171, 174, 178, 182, 183, 185};
    // Checks both directions: a gap that gains an entry fails, and so does an entry that
    // disappears.
    for (int32_t n = 1; n <= FunctionTable::kHighestNumber; ++n) {
        EXPECT_EQ(FunctionTable::find(n) == nullptr, gaps.count(n) == 1) << n;
    }
    EXPECT_EQ(FunctionTable::find(0), nullptr);
    EXPECT_EQ(FunctionTable::find(FunctionTable::kHighestNumber + 1), nullptr);
}

TEST(FunctionTable, KnowsNamesAndFallibility) {
    struct Case {
        int32_t number;
        const char* name;
        bool fallible;
    };
    for (const Case& c :
         {Case{1, "vault::accountExists", false}, Case{2, "vaults::accountFingerprint", false},
          Case{84, "vault::listItems", true}, Case{107, "app::ping", false},
          Case{158, "vaults::setActiveVault", true}, Case{187, "app::versionInfo", false},
          Case{188, "crypto::warmPasswordScorer", false},
          Case{189, "watchtower::watchtowerScan", true},
          Case{38, "sync::dropboxOauthCancel", false},
          Case{146, "native::resolveCliConfirm", false}, Case{136, "relay::relayPutAnswer", false},
          Case{140, "shared_vault::removeSharedMember", true}}) {
        const wire::FunctionInfo* f = FunctionTable::find(c.number);
        // Stops the test on a missing number, since the lines below dereference the pointer.
        ASSERT_NE(f, nullptr) << c.number;
        EXPECT_EQ(f->qualifiedName, c.name);
        EXPECT_EQ(f->fallible, c.fallible) << c.name;
    }
    EXPECT_EQ(wire::fn::vault::updateItem.number, 181);
    size_t plain = 0;
    for (const auto& f : FunctionTable::all())
        plain += f.fallible ? 0 : 1;
    // The other 126 functions are fallible. Changing a flag changes how failures are answered, so
    // this total has to be updated along with it.
    EXPECT_EQ(plain, 22u);
}

TEST(Registry, AcceptsTableFunctionsOnceAndExtrasOnlyAboveTheTable) {
    ffi::Registry r;
    const ffi::Handler nothing = [](wire::Reader&, wire::Writer&) {};
    r.add(wire::fn::app::ping, nothing);
    // A second handler for the same function is refused, not swapped in.
    EXPECT_THROW(r.add(wire::fn::app::ping, nothing), std::logic_error);
    EXPECT_THROW(r.add(wire::FunctionInfo{107, "app", "pong", "app::pong", false}, nothing),
                 std::logic_error);
    // The table has no entry for 5, so add refuses it whatever the name.
    EXPECT_THROW(r.add(wire::FunctionInfo{5, "x", "y", "x::y", true}, nothing), std::logic_error);
    // Extras start at 195, just above the last table number.
    EXPECT_THROW(r.addExtra(wire::FunctionInfo{194, "t", "t", "t::t", true}, nothing),
                 std::logic_error);
    r.addExtra(wire::FunctionInfo{195, "t", "t", "t::t", true}, nothing);
    // The number alone makes the clash; a different name does not help.
    EXPECT_THROW(r.addExtra(wire::FunctionInfo{195, "t", "u", "t::u", true}, nothing),
                 std::logic_error);
    ASSERT_NE(r.find(107), nullptr);
    // The refused attempts left the first registration in place.
    EXPECT_EQ(r.find(107)->info.qualifiedName, "app::ping");
    // 108 is in the table but has no handler here, so the registry does not know it.
    EXPECT_EQ(r.find(108), nullptr);
}

}  // namespace
