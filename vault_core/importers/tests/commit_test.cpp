/*
 * Commits imported batches into a real account's vault and reads the result back through the item
 * store. One test follows a good batch from database file to ImportBatch to stored items,
 * attachments and archive state; the other commits a batch with one unacceptable item and checks
 * that none of it stays. The fixture gives each test an account with an empty vault.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/real_core/account_fixture.h"
#include "vault_core/importers/importers.h"
#include "vault_core/items/items.h"

namespace core::importers {
namespace {

// The agreements to costly key derivations these tests' imports share, as a core keeps them.
core::derivation::Derivations& derivations() {
    static core::derivation::Derivations kept;
    return kept;
}

class ImportCommit : public core::testing::AccountTest {
protected:
    void SetUp() override { a().createVault("pw"); }
    size_t count() { return items.reads().listItems(items::VaultScope::active()).size(); }
    // Constructed together with the fixture, so before SetUp() creates the vault.
    items::Items items{a()};
};

TEST_F(ImportCommit, TheWholeBatchIsStoredWithItsAttachmentsAndArchiveState) {
    std::ifstream in(std::filesystem::path(TESSARO_IMPORTER_FIXTURES) / "kdbx4_argon2d_aes.kdbx",
                     std::ios::binary);
    const std::vector<uint8_t> db(std::istreambuf_iterator<char>(in), {});
    ImportBatch batch = readKdbx(db, "correct horse", std::nullopt, derivations());
    // Set by hand, so the commit has an archive state to carry over.
    batch.items()[0].archived = true;
    const auto result = commitImport(items, std::move(batch));
    EXPECT_EQ(result.imported, 3u);
    EXPECT_EQ(count(), 3u);
    bool sawAttachment = false, sawArchived = false;
    for (const auto& s : items.reads().listItems(items::VaultScope::active())) {
        const auto d = items.reads().getItem(s.id, std::nullopt);
        sawArchived = sawArchived || d.summary.archivedAt.has_value();
        for (const auto& att : d.attachments) {
            const auto bytes = items.attachments().readAttachment(s.id, att.id, std::nullopt);
            sawAttachment = std::string(bytes.begin(), bytes.end()) == "hello attachment";
        }
    }
    EXPECT_TRUE(sawAttachment);
    EXPECT_TRUE(sawArchived);
}

TEST_F(ImportCommit, AFailedImportChangesNothing) {
    // One item goes in first, so that a refused batch that changes nothing (count 1) can be told
    // from one that empties the vault (count 0).
    ImportBatch first = readLastpassCsv("url,username,password,name\nhttps://a.example,ann,pw,A\n");
    commitImport(items, std::move(first));
    ASSERT_EQ(count(), 1u);
    ImportBatch batch = readLastpassCsv("url,username,password,name\nhttps://b.example,bob,pw,B\n");
    // An entry the vault refuses, slipped past the batch's own checks.
    items::NewItem bad;
    bad.input.title = " ";
    batch.items().push_back(std::move(bad));
    EXPECT_EQ(core::testing::kindOf([&] { commitImport(items, std::move(batch)); }),
              CoreError::Kind::invalidInput);
    // The batch held a good item, B, ahead of the refused one. A count of 2 here would mean B was
    // kept although the commit threw.
    EXPECT_EQ(count(), 1u);
    items.housekeeping().invalidate();
    EXPECT_EQ(count(), 1u);
}

}  // namespace
}  // namespace core::importers
