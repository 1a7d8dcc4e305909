// Import files crafted to exhaust memory or time: a KeePass database full of
// elements, key derivations far costlier than this program would ever choose,
// and a 1Password export that names one large file again and again.

#include <gtest/gtest.h>

#include "vault_core/common/core_error.h"
#include "vault_core/common/testing/error_of.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/tests/kdbx_writer.h"
#include "vault_core/importers/tests/test_zip.h"

namespace core::importers {
namespace {

// The agreements to costly key derivations these tests' imports share, as a core keeps them.
core::derivation::Derivations& derivations() {
    static core::derivation::Derivations kept;
    return kept;
}

using Kind = CoreError::Kind;
using core::testing::errorOf;
using Bytes = std::vector<uint8_t>;
using Cost = wire::schema::ErrorCostPayload<wire::schema::StdSide>;

TEST(CraftedKdbx, EntriesAreReadOneAtATimeAndAFloodOfElementsIsRefused) {
    // A database whose history, times and other parts go unread still maps its entries,
    // protected or not.
    testing::KdbxRecipe recipe;
    recipe.xml =
        testing::keepassXml({{"Bank", "pw-1"}, {"Mail", "pw-2"}},
                            "<CustomData><Item><Key>k</Key><Value>v</Value></Item></CustomData>");
    ImportBatch ok =
        readKdbx(testing::writeKdbx4(recipe), "correct horse", std::nullopt, derivations());
    ASSERT_EQ(ok.size(), 2u);
    EXPECT_EQ(ok.items()[1].input.title, "Mail");

    // Eight million empty elements (about 32 MB of XML, a few hundred kilobytes as a file):
    // before, each became a node of a tree held whole (over a gigabyte).
    std::string flood;
    flood.reserve(size_t{8'000'001} * 4);
    for (size_t i = 0; i < 8'000'001; ++i)
        flood += "<x/>";
    recipe.xml = testing::keepassXml({{"Bank", "pw-1"}}, flood);
    const Bytes file = testing::writeKdbx4(recipe);
    EXPECT_LT(file.size(), size_t{1} << 20);
    const CoreError e =
        errorOf([&] { readKdbx(file, "correct horse", std::nullopt, derivations()); });
    EXPECT_EQ(e.kind(), Kind::corrupted);
    EXPECT_NE(e.message().find("more elements than any database"), std::string::npos)
        << e.message();
}

TEST(CraftedKdbx, OneEntryWithAFloodOfElementsIsRefused) {
    std::string entry = "<Entry><String><Key>Title</Key><Value>Big</Value></String>";
    for (size_t i = 0; i < 200'001; ++i)
        entry += "<String/>";
    entry += "</Entry>";
    testing::KdbxRecipe recipe;
    recipe.xml = testing::keepassXml({});
    recipe.xml.insert(recipe.xml.find("</Group>"), entry);
    EXPECT_EQ(errorOf([&] {
                  readKdbx(testing::writeKdbx4(recipe), "correct horse", std::nullopt,
                           derivations());
              }).kind(),
              Kind::corrupted);
}

TEST(CraftedKdbx, ADerivationCostlierThanOurOwnIsAskedForAndRunsOnlyOnceAgreed) {
    // 2 GiB and a thousand passes: hours. Refused at once, saying what it would take.
    testing::KdbxRecipe recipe;
    recipe.xml = testing::keepassXml({{"Bank", "pw-1"}});
    recipe.argon2 = true;
    recipe.argonMemory = uint64_t{2} << 30;
    recipe.argonPasses = 1000;
    recipe.derive = false;
    const CoreError huge = errorOf([&] {
        readKdbx(testing::writeKdbx4(recipe), "correct horse", std::nullopt, derivations());
    });
    ASSERT_EQ(huge.kind(), Kind::costlyDerivation) << describe(huge);
    const auto& hugeCost = std::get<Cost>(huge.payload());
    EXPECT_EQ(hugeCost.memory, uint64_t{2} << 30);
    EXPECT_GT(static_cast<double>(hugeCost.seconds), derivation::ownCeiling().seconds);

    // A little more memory than our own: agreed to, it runs (in a process of its own) and
    // the database opens.
    recipe.argonMemory = uint64_t{264} << 20;
    recipe.argonPasses = 1;
    recipe.derive = true;
    const Bytes file = testing::writeKdbx4(recipe);
    const CoreError asked =
        errorOf([&] { readKdbx(file, "correct horse", std::nullopt, derivations()); });
    ASSERT_EQ(asked.kind(), Kind::costlyDerivation) << describe(asked);
    const std::string ticket = std::get<Cost>(asked.payload()).ticket;
    derivations().allow(ticket);
    ImportBatch opened = readKdbx(file, "correct horse", std::nullopt, derivations());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.items()[0].input.title, "Bank");
    // A wrong password still says so after the derivation it agreed to.
    EXPECT_EQ(errorOf([&] { readKdbx(file, "wrong", std::nullopt, derivations()); }).kind(),
              Kind::invalidCredentials);
}

TEST(Crafted1Pux, OneLargeFileNamedByManyItemsIsReadOnce) {
    std::string items;
    for (int i = 0; i < 22; ++i) {
        items += std::string(i ? "," : "") + R"({"uuid":"u)" + std::to_string(i) +
                 R"(","categoryUuid":"006","overview":{"title":"Doc )" + std::to_string(i) +
                 R"("},"details":{"documentAttributes":{"fileName":"big.bin","documentId":"d1"}}})";
    }
    const std::string data = R"({"accounts":[{"vaults":[{"items":[)" + items + R"(]}]}]})";
    const std::string big(size_t{4} << 20, 'z');
    ImportBatch b = read1Pux(testing::makeZip({{"export.data", data}, {"files/d1__big.bin", big}}));
    ASSERT_EQ(b.size(), 22u);
    size_t attached = 0;
    for (const auto& item : b.items())
        attached += item.attachments.size();
    EXPECT_EQ(attached, 1u);
    EXPECT_EQ(b.warnings().size(), 21u);
    EXPECT_NE(b.warnings().back().find("attached to another item already"), std::string::npos);
}

}  // namespace
}  // namespace core::importers
