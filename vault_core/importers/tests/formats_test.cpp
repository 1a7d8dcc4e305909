// The hand-written exports follow each product's published format and hold
// every field kind the importers map.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/tests/test_zip.h"

namespace core::importers {
namespace {

namespace fs = std::filesystem;

// Binary mode leaves line endings and other bytes as they are in the fixture. A missing file is
// recorded as a failure under its name and gives an empty string, so the test runs on and fails
// visibly.
std::string text(const std::string& name) {
    std::ifstream in(fs::path(TESSARO_IMPORTER_FIXTURES) / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first item with the title wins. The reference points into the batch, so the batch has to
// outlive it and its item list must not change while the reference is in use.
const items::NewItem& named(ImportBatch& b, const std::string& title) {
    for (const auto& item : b.items()) {
        if (item.input.title == title)
            return item;
    }
    ADD_FAILURE() << "no item " << title;
    // Static, because the caller gets a reference that must stay valid after the return. The
    // recorded failure already fails the test; the empty item only lets the remaining checks run.
    static items::NewItem none;
    return none;
}

// Gives the item's body as type T. When the body is of another type, as() yields null: the failure
// then names the kind that was found, and a shared empty T is returned, so the caller's
// comparisons fail one by one instead of reading through a null pointer.
template <class T>
const T& body(const items::NewItem& item) {
    static const T empty{};
    const T* b = item.input.body.as<T>();
    EXPECT_NE(b, nullptr) << item.input.title << " is a " << item.input.body.kindText();
    return b ? *b : empty;
}

// Joins value and type with a bar, so one comparison checks both: a concealed field holding 9999
// gives "9999|concealed". A missing key gives an empty string, which a present field cannot, since
// even an empty value leaves the bar.
std::string field(const items::NewItem& item, const std::string& key) {
    for (const auto& f : item.input.customFields) {
        if (f.key == key)
            return f.value + "|" + f.fieldType;
    }
    return {};
}

// Packs the loose fixture files into an archive in memory. The document's member name is built
// from its id and its file name with two underscores between them: doc1 and passport.pdf give
// files/doc1__passport.pdf.
std::vector<uint8_t> onePux() {
    const fs::path dir = fs::path(TESSARO_IMPORTER_FIXTURES) / "onepassword8";
    return testing::makeZip(
        {{"export.attributes", text("onepassword8/export.attributes")},
         {"export.data", text("onepassword8/export.data")},
         {"files/doc1__passport.pdf", text("onepassword8/files/doc1__passport.pdf")}});
}

TEST(LastPass, LoginsStructuredAndPlainNotes) {
    ImportBatch b = readLastpassCsv(text("lastpass.csv"));
    // Asserted rather than expected: with a wrong count the test stops here.
    ASSERT_EQ(b.size(), 4u);
    const auto& gh = named(b, "GitHub");
    EXPECT_EQ(body<items::ItemBodyDto_Login>(gh).password, "gh-pass");
    EXPECT_EQ(body<items::ItemBodyDto_Login>(gh).totp, "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(body<items::ItemBodyDto_Login>(gh).notes, "two-factor on,\nrecovery codes in safe");
    EXPECT_TRUE(gh.input.favorite);
    EXPECT_EQ(gh.input.tags, std::vector<std::string>{"Dev"});
    // This entry has to come out as a typed card, with the expiry split into a month and a year as
    // numbers and the free text kept in the notes.
    const auto& card = body<items::ItemBodyDto_CreditCard>(named(b, "Travel card"));
    EXPECT_EQ(card.number, "4111111111111111");
    EXPECT_EQ(card.cardholder, "Ann Smith");
    EXPECT_EQ(card.cvv, "123");
    EXPECT_EQ(card.expiryMonth, 1);
    EXPECT_EQ(card.expiryYear, 2027);
    EXPECT_EQ(card.notes, "card for travel");
    EXPECT_EQ(body<items::ItemBodyDto_SecureNote>(named(b, "Server notes")).content,
              "plain secure note\nwith two lines");
    // The password holds a comma and a double quote, the characters CSV has to quote. In a quoted
    // CSV field it reads "p,a""ss", so a plain split at commas would cut it in two.
    EXPECT_EQ(body<items::ItemBodyDto_Login>(named(b, "Mail")).password, "p,a\"ss");
}

TEST(Bitwarden, EveryItemTypeAndFieldType) {
    ImportBatch b = readBitwardenJson(text("bitwarden.json"));
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b.skipped(), 2u);  // the deleted one and the unknown type
    const auto& login = named(b, "Example login");
    EXPECT_EQ(body<items::ItemBodyDto_Login>(login).urls.size(), 2u);
    EXPECT_EQ(body<items::ItemBodyDto_Login>(login).totp,
              "otpauth://totp/Example?secret=JBFHX9CSUMMI2IFV");
    EXPECT_EQ(field(login, "Security question"), "blue|text");
    EXPECT_EQ(field(login, "Recovery PIN"), "9999|concealed");
    // A yes-or-no value arrives as the word true in a text field.
    EXPECT_EQ(field(login, "Remember me"), "true|text");
    // The empty string means there is no custom field with this key at all, not one with an empty
    // value.
    EXPECT_EQ(field(login, "Linked"), "");
    EXPECT_EQ(login.input.tags, std::vector<std::string>{"Personal"});
    EXPECT_TRUE(login.input.favorite);
    const auto& card = body<items::ItemBodyDto_CreditCard>(named(b, "Visa"));
    EXPECT_EQ(card.expiryMonth, 7);
    EXPECT_EQ(card.expiryYear, 2029);
    EXPECT_EQ(card.cvv, "321");
    const auto& me = named(b, "Me");
    EXPECT_EQ(body<items::ItemBodyDto_Identity>(me).firstName, "Ann B");
    EXPECT_EQ(field(me, "SSN"), "123-45-6789|concealed");
    EXPECT_EQ(body<items::ItemBodyDto_SshKey>(named(b, "Deploy key")).fingerprint, "SHA256:abc");
    EXPECT_EQ(body<items::ItemBodyDto_SecureNote>(named(b, "Wifi at home")).content,
              "ssid home, key abc");
}

TEST(Bitwarden, AnEncryptedExportIsRefusedWithWhatToDo) {
    try {
        readBitwardenJson(R"({"encrypted": true, "items": []})");
        // FAIL() records the failure and returns from the test; it throws no CoreError, so the
        // catch below cannot swallow it.
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::invalidInput);
        // The kind alone is not enough here: the message has to tell the user which sort of export
        // is needed.
        EXPECT_NE(e.message().find("not encrypted"), std::string::npos);
    }
}

TEST(OnePassword7, InterchangeRecords) {
    ImportBatch b = read1Pif(text("onepassword7.1pif/data.1pif"));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b.skipped(), 1u);  // the trashed one; folders and tombstones are not entries
    const auto& shop = named(b, "Shop");
    const auto& login = body<items::ItemBodyDto_Login>(shop);
    EXPECT_EQ(login.username, "ann@example.com");
    EXPECT_EQ(login.password, "shop-pass");
    EXPECT_EQ(login.totp, "otpauth://totp/Shop?secret=JBFHX9CSUMMI2IFV");
    // at() throws when the list is empty, so a lost address fails the test instead of reading out
    // of range.
    EXPECT_EQ(login.urls.at(0).url, "https://shop.example.com/login");
    EXPECT_EQ(field(shop, "Member number"), "M-42|text");
    // Comparing whole vectors also fixes the order and rules out extra or repeated tags.
    EXPECT_EQ(shop.input.tags, (std::vector<std::string>{"retail", "Shopping"}));
    EXPECT_TRUE(shop.input.favorite);
    const auto& amex = body<items::ItemBodyDto_CreditCard>(named(b, "Amex"));
    EXPECT_EQ(amex.number, "378282246310005");
    EXPECT_EQ(amex.expiryMonth, 11);
    EXPECT_EQ(amex.expiryYear, 2028);
    EXPECT_EQ(amex.brand, "American Express");
    EXPECT_EQ(body<items::ItemBodyDto_Wifi>(named(b, "Home wifi")).ssid, "homenet");
    EXPECT_EQ(body<items::ItemBodyDto_SecureNote>(named(b, "Safe combination")).content,
              "12-34-56");
}

TEST(OnePassword8, ItemsArchiveStateAndDocuments) {
    ImportBatch b = read1Pux(onePux());
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b.skipped(), 1u);
    const auto& site = named(b, "Site");
    const auto& login = body<items::ItemBodyDto_Login>(site);
    EXPECT_EQ(login.password, "op-pass");
    EXPECT_EQ(login.totp, "otpauth://totp/Site?secret=JBFHX9CSUMMI2IFV");
    EXPECT_EQ(field(site, "recovery email"), "r@example.com|email");
    EXPECT_EQ(field(site, "backup code"), "111-222|concealed");
    EXPECT_TRUE(site.input.favorite);
    const auto& master = named(b, "Mastercard");
    // The archive state sits on the new item itself, beside its input, and an archived entry is
    // imported rather than counted as skipped.
    EXPECT_TRUE(master.archived);
    EXPECT_EQ(body<items::ItemBodyDto_CreditCard>(master).expiryYear, 2030);
    const auto& doc = named(b, "Passport scan");
    // Must stop the test on a mismatch, because the next checks index the first attachment.
    ASSERT_EQ(doc.attachments.size(), 1u);
    EXPECT_EQ(doc.attachments[0].fileName, "passport.pdf");
    EXPECT_EQ(std::string(doc.attachments[0].content.begin(), doc.attachments[0].content.end()),
              "PDF-1.4 passport scan");
    EXPECT_EQ(body<items::ItemBodyDto_SshKey>(named(b, "Server key")).keyType, "ed25519");
}

TEST(OnePassword8, NamesInsideTheArchiveNeverBecomePaths) {
    std::string data = text("onepassword8/export.data");
    // Has to match the fixture text character for character. If it is not found, find() returns
    // npos and replace() throws std::out_of_range, so a changed fixture fails the test rather than
    // leaving the name unaltered.
    const std::string from = R"("fileName":"passport.pdf","documentId":"doc1")";
    data.replace(data.find(from), from.size(),
                 R"("fileName":"../../etc/passwd","documentId":"doc1")");
    // The archive holds a member under the altered name and another that climbs out of its folder.
    // The import still succeeds, and of ../../etc/passwd only the last part, passwd, may remain as
    // the attachment's name.
    ImportBatch b = read1Pux(testing::makeZip(
        {{"export.data", data}, {"files/doc1__../../etc/passwd", "evil"}, {"../escape", "x"}}));
    const auto& doc = named(b, "Passport scan");
    ASSERT_EQ(doc.attachments.size(), 1u);
    EXPECT_EQ(doc.attachments[0].fileName, "passwd");
}

TEST(CredentialExchange, LoginsTotpPasskeysAndUnknownTypes) {
    ImportBatch b = readCredentialExchange(text("credential_exchange.json"));
    ASSERT_EQ(b.size(), 3u);  // the login, its passkey, the network
    EXPECT_EQ(b.skipped(), 1u);
    // Items are taken by position here, so the test also fixes their order: login, passkey,
    // network.
    const auto& login = body<items::ItemBodyDto_Login>(b.items()[0]);
    EXPECT_EQ(login.password, "cx-pass");
    ASSERT_TRUE(login.totp.has_value());
    // Secret, digits, period and algorithm are expected together in one otpauth address, in
    // exactly this order.
    EXPECT_EQ(
        *login.totp,
        "otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&digits=6&period=30&algorithm=SHA1");
    const auto& passkey = b.items()[1];
    EXPECT_EQ(passkey.input.body.kindText(), "custom_item");
    // Searches the tags, so neither their order nor additional ones matter.
    EXPECT_NE(std::find(passkey.input.tags.begin(), passkey.input.tags.end(), "passkey"),
              passkey.input.tags.end());
    EXPECT_EQ(field(passkey, "passkey_rp_id"), "example.com|text");
    EXPECT_EQ(body<items::ItemBodyDto_Wifi>(b.items()[2]).password, "wifi-pass");
}

// One row of the table below. The call is stored with its input already inside, so rows for
// readers with different parameters fit one type; the batch a reader returns is dropped.
struct NotTheFormat {
    const char* name;
    std::function<void()> read;
    CoreError::Kind kind;
};

// Found by GoogleTest through the argument's namespace, so it has to stay in the same one as the
// struct. It makes reports show the case name instead of the object's raw bytes.
void PrintTo(const NotTheFormat& c, std::ostream* os) {
    *os << c.name;
}

class WrongFiles : public ::testing::TestWithParam<NotTheFormat> {};

// Reaching FAIL() means the reader took the file. An exception of another type is not caught here
// and fails the test as well, so a parser library's own errors may not leak out.
TEST_P(WrongFiles, AreRefusedAsAWhole) {
    try {
        GetParam().read();
        FAIL() << "accepted";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), GetParam().kind);
        EXPECT_FALSE(e.message().empty());
        EXPECT_EQ(e.message().find(')'), std::string::npos) << e.message();
    }
}

// Wrong content is invalidInput throughout; the one corrupted case is a hundred equal bytes given
// as an archive that cannot be opened. The last row nests 100,000 brackets and expects an ordinary
// refusal, so parsing must not exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Formats, WrongFiles,
    ::testing::Values(
        NotTheFormat{"csv_without_columns", [] { readLastpassCsv("a,b\n1,2\n"); },
                     CoreError::Kind::invalidInput},
        NotTheFormat{"csv_empty", [] { readLastpassCsv(""); }, CoreError::Kind::invalidInput},
        NotTheFormat{"bitwarden_not_json", [] { readBitwardenJson("{items"); },
                     CoreError::Kind::invalidInput},
        NotTheFormat{"bitwarden_no_items", [] { readBitwardenJson("{}"); },
                     CoreError::Kind::invalidInput},
        NotTheFormat{"onepif_csv", [] { read1Pif("url,username\n"); },
                     CoreError::Kind::invalidInput},
        NotTheFormat{"onepux_not_zip", [] { read1Pux(std::vector<uint8_t>(100, 7)); },
                     CoreError::Kind::corrupted},
        NotTheFormat{"onepux_without_data",
                     [] {
                         // A readable archive without export.data, hence invalidInput and not
                         // corrupted.
                         read1Pux(testing::makeZip({{"other.txt", "x"}}));
                     },
                     CoreError::Kind::invalidInput},
        NotTheFormat{"cxf_array", [] { readCredentialExchange("[]"); },
                     CoreError::Kind::invalidInput},
        NotTheFormat{"deep_json",
                     [] { readBitwardenJson(std::string(100000, '[') + std::string(100000, ']')); },
                     CoreError::Kind::invalidInput}));

}  // namespace
}  // namespace core::importers
