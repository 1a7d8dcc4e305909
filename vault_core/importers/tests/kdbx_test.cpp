/*
 * Opens KeePass databases made with different ciphers, key derivations and key files, and checks
 * that they map to the same items. Each table row runs through two tests: one reads with the right
 * password and key file and compares entries, the other withholds or changes a credential. Two
 * single tests cover the recycle bin and the difference between damage, a wrong password and a
 * file of another kind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"

namespace core::importers {
namespace {

// The agreements to costly key derivations these tests' imports share, as a core keeps them.
core::derivation::Derivations& derivations() {
    static core::derivation::Derivations kept;
    return kept;
}

using Bytes = std::vector<uint8_t>;

// Records a failure for a missing file but still returns, with no bytes, so the reader's own error
// follows in the report.
Bytes fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(TESSARO_IMPORTER_FIXTURES) / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Null when the item is not a login; the pointer belongs to the item and lasts no longer than it.
const items::ItemBodyDto_Login* loginOf(const items::NewItem& item) {
    return item.input.body.as<items::ItemBodyDto_Login>();
}

// Returns null instead of recording a failure, because one test uses it to show that an entry is
// absent. The pointer is into the batch's own list.
const items::NewItem* byTitle(ImportBatch& batch, const std::string& title) {
    for (const auto& item : batch.items()) {
        if (item.input.title == title)
            return &item;
    }
    return nullptr;
}

struct KdbxCase {
    const char* file;
    const char* password;
    // Must be an empty string and not a null pointer, since the tests read its first character to
    // decide whether there is a key file.
    const char* keyFile;  // empty for none
};

void PrintTo(const KdbxCase& c, std::ostream* os) {
    *os << c.file;
}

class KdbxFixtures : public ::testing::TestWithParam<KdbxCase> {};

// Every database holds the same three live entries; the KDBX 3.1 ones made by
// KeePassXC also a recycle bin with one entry.
TEST_P(KdbxFixtures, OpenAndMapEveryEntry) {
    const KdbxCase& c = GetParam();
    std::optional<Bytes> key;
    if (*c.keyFile)
        key = fixture(c.keyFile);
    ImportBatch batch = readKdbx(fixture(c.file), c.password, key, derivations());
    ASSERT_EQ(batch.size(), 3u);

    const items::NewItem* bank = byTitle(batch, "Bank");
    ASSERT_NE(bank, nullptr);
    const auto* login = loginOf(*bank);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->username, "ann");
    // The last letter is outside ASCII, so this also checks that the revealed bytes are kept as
    // UTF-8.
    EXPECT_EQ(login->password, "s3cr3t-Ü");  // a protected value, revealed
    ASSERT_GE(login->urls.size(), 1u);
    EXPECT_EQ(login->urls[0].url, "https://bank.example.com/login");
    EXPECT_EQ(login->notes, "line one\nline two");
    ASSERT_TRUE(login->totp.has_value());
    EXPECT_TRUE(login->totp->starts_with("otpauth://totp/"));
    EXPECT_NE(std::find(bank->input.tags.begin(), bank->input.tags.end(), "bank"),
              bank->input.tags.end());
    // Gathered over the whole loop, so the order of the custom fields does not matter.
    bool pin = false, branch = false;
    for (const auto& f : bank->input.customFields) {
        pin = pin || (f.key == "PIN" && f.value == "4321");
        branch = branch || (f.key == "Branch" && f.value == "Main street" && f.fieldType == "text");
    }
    EXPECT_TRUE(pin);
    EXPECT_TRUE(branch);
    ASSERT_EQ(bank->attachments.size(), 1u);
    EXPECT_EQ(bank->attachments[0].fileName, "statement.txt");
    EXPECT_EQ(std::string(bank->attachments[0].content.begin(), bank->attachments[0].content.end()),
              "hello attachment");

    const items::NewItem* wiki = byTitle(batch, "Wiki");
    ASSERT_NE(wiki, nullptr);
    EXPECT_EQ(loginOf(*wiki)->password, "wiki-pass");
    EXPECT_NE(std::find(wiki->input.tags.begin(), wiki->input.tags.end(), "Work"),
              wiki->input.tags.end());

    // Notes alone make a secure note.
    const items::NewItem* codes = byTitle(batch, "Door codes");
    ASSERT_NE(codes, nullptr);
    const auto* note = codes->input.body.as<items::ItemBodyDto_SecureNote>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->content, "front 1234, back 9876");
}

TEST_P(KdbxFixtures, AWrongPasswordOrMissingKeyFileIsRefused) {
    const KdbxCase& c = GetParam();
    std::optional<Bytes> key;
    if (*c.keyFile)
        key = fixture(c.keyFile);
    try {
        // For the database opened by key file alone the right password is empty. Here it gets a
        // non-empty one, which must be refused even though the key file is correct.
        readKdbx(fixture(c.file), "wrong horse", key, derivations());
        FAIL() << "opened with a wrong password";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::invalidCredentials);
    }
    // Runs for the two rows that name a key file. For the key-file-only database this means an
    // empty password and no key, and that too is invalidCredentials.
    if (key) {
        try {
            readKdbx(fixture(c.file), c.password, std::nullopt, derivations());
            FAIL() << "opened without its key file";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::invalidCredentials);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Made, KdbxFixtures,
    ::testing::Values(KdbxCase{"kdbx3_aeskdf_aes.kdbx", "correct horse", ""},
                      KdbxCase{"kdbx3_keyfile.kdbx", "correct horse", "fixture.keyx"},
                      KdbxCase{"kdbx4_argon2d_aes.kdbx", "correct horse", ""},
                      KdbxCase{"kdbx4_argon2id_chacha20.kdbx", "correct horse", ""},
                      KdbxCase{"kdbx4_aeskdf_twofish.kdbx", "correct horse", ""},
                      KdbxCase{"kdbx4_keyfile_only.kdbx", "", "raw32.key"}));

TEST(Kdbx, TheRecycleBinIsCountedAsSkipped) {
    ImportBatch batch =
        readKdbx(fixture("kdbx3_aeskdf_aes.kdbx"), "correct horse", std::nullopt, derivations());
    // The binned entry shows in three ways: one skip, no item under its title, and a single
    // warning that names the bin.
    EXPECT_EQ(batch.skipped(), 1u);
    EXPECT_EQ(byTitle(batch, "Old login"), nullptr);
    ASSERT_EQ(batch.warnings().size(), 1u);
    EXPECT_NE(batch.warnings()[0].find("recycle bin"), std::string::npos);
}

TEST(Kdbx, DamageIsToldApartFromAWrongPassword) {
    Bytes file = fixture("kdbx4_argon2id_chacha20.kdbx");
    // A flipped byte in the payload: the password is right, the block HMAC fails.
    Bytes payload = file;
    // A KDBX 4 payload ends with an empty block of 36 bytes, a 32-byte HMAC and a 4-byte length.
    // Going back 40 therefore lands in the last data block, 4 bytes before its end. The header
    // stays intact, so the password check still passes.
    payload[payload.size() - 40] ^= 0x01;
    try {
        readKdbx(payload, "correct horse", std::nullopt, derivations());
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::corrupted);
    }
    // Not a database at all.
    try {
        // Twelve bytes without the format's signature. The answer has to be invalidInput, not
        // invalidCredentials, or the user would go on trying passwords.
        readKdbx(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "x",
                 std::nullopt, derivations());
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::invalidInput);
    }
}

}  // namespace
}  // namespace core::importers
