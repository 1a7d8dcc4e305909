/*
 * Exercises the encrypted bundle and the share envelope from end to end, with items written to and
 * read back from an account's vault. Each test creates its items through `items`, exports or
 * shares them through `exchange`, and then checks what an import adds or which kind of error a
 * refusal carries. Imports add copies beside the originals in the same vault, so the tests tell
 * them apart by id or count them. The tests share the fixture's `derivations` with `exchange`,
 * which lets one of them agree to a costly key derivation, and they move `clock` by hand to reach
 * an expiry.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/real_core/account_fixture.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/exchange/exchange.h"

namespace core::exchange {
namespace {

using core::testing::errorOf;
using core::testing::kindOf;

// Beyond the title and password the contents are fixed, with a tag, a URL and a custom field, so
// that comparing bodies covers nested values too.
items::ItemInput login(const std::string& title, const std::string& password) {
    items::ItemInput in;
    in.title = title;
    in.tags = {"work"};
    in.body = items::ItemBodyDto::login(
        {.username = "ann",
         .password = password,
         .urls = {{"https://example.com", items::UrlMatchModeDto::baseDomain}},
         .totp = std::nullopt,
         .notes = "n"});
    in.customFields = {{"PIN", "1234", "concealed", 1}};
    return in;
}

// Gives each test a vault created under the password "pw". The members are initialized in the
// order they are declared, and `exchange` is built from `items` and `derivations`, so it has to
// come after both.
class ExchangeTest : public core::testing::AccountTest {
protected:
    void SetUp() override { a().createVault("pw"); }
    items::Items items{a()};
    derivation::Derivations derivations;
    Exchange exchange{a(), items, derivations, crypto::minimumParams()};
};

TEST_F(ExchangeTest, BundleRoundTripKeepsContentFilesAndArchiveStateButNotTheTrash) {
    const auto kept = items.writes().createItem(login("Bank", "s3cret"), std::nullopt);
    items.attachments().addAttachment(kept.id, "scan.pdf", "application/pdf",
                                      std::vector<uint8_t>{1, 2, 3}, std::nullopt);
    const auto archived = items.writes().createItem(login("Old", "x"), std::nullopt);
    // The version returned by createItem is passed back as the one this change is based on.
    items.writes().setArchived(archived.id, true, archived.version, std::nullopt);
    const auto trashed = items.writes().createItem(login("Gone", "y"), std::nullopt);
    items.writes().deleteItem(trashed.id, std::nullopt);

    const std::string bundle = exchange.exportEncryptedBundle("export password");
    // Neither the password nor the title may be readable in the exported text.
    EXPECT_EQ(bundle.find("s3cret"), std::string::npos);
    EXPECT_EQ(bundle.find("Bank"), std::string::npos);

    // Three items were created, but the deleted one stays out of the bundle, which leaves "Bank"
    // and "Old".
    EXPECT_EQ(exchange.importEncryptedBundle(bundle, "export password"), 2u);
    size_t banks = 0;
    for (const auto& s : items.reads().listItems(items::VaultScope::active())) {
        // Skips the original, so that what remains under this title is the imported copy with its
        // new id.
        if (s.title != "Bank" || s.id == kept.id)
            continue;
        ++banks;
        const auto d = items.reads().getItem(s.id, std::nullopt);
        EXPECT_EQ(d.body, items.reads().getItem(kept.id, std::nullopt).body);
        EXPECT_EQ(d.customFields.size(), 1u);
        ASSERT_EQ(d.attachments.size(), 1u);
        // Reads the file through the copy's own item and attachment ids, which shows that the
        // contents came along and not just the entry.
        EXPECT_EQ(items.attachments().readAttachment(s.id, d.attachments[0].id, std::nullopt),
                  (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_EQ(banks, 1u);
    size_t archivedCopies = 0;
    // The condition groups as (title matches && archivedAt is set) ? 1 : 0, so an "Old" that lost
    // its archive state would not be counted.
    for (const auto& s : items.reads().listItems(items::VaultScope::active()))
        archivedCopies += s.title == "Old" && s.archivedAt ? 1 : 0;
    // The original and its copy, both still archived.
    EXPECT_EQ(archivedCopies, 2u);
}

TEST_F(ExchangeTest, BundleRefusals) {
    items.writes().createItem(login("Bank", "s3cret"), std::nullopt);
    const std::string bundle = exchange.exportEncryptedBundle("export password");
    // Taken before the refusals, to show afterwards that none of them left items behind.
    const size_t before = items.reads().listItems(items::VaultScope::active()).size();
    EXPECT_EQ(kindOf([&] { exchange.importEncryptedBundle(bundle, "wrong password"); }),
              CoreError::Kind::invalidCredentials);
    std::string tampered = bundle;
    // Swaps one character near the end for another letter of the alphabet; choosing 'B' when it is
    // already 'A' guarantees a real change. With the right password this must be reported as
    // corruption, not as wrong credentials.
    tampered[bundle.size() - 10] = tampered[bundle.size() - 10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(kindOf([&] { exchange.importEncryptedBundle(tampered, "export password"); }),
              CoreError::Kind::corrupted);
    // A bundle cut in half still begins like one, so it counts as corrupted, whereas the JSON
    // below that was never a bundle is invalid input.
    EXPECT_EQ(kindOf([&] {
                  exchange.importEncryptedBundle(bundle.substr(0, bundle.size() / 2),
                                                 "export password");
              }),
              CoreError::Kind::corrupted);
    EXPECT_EQ(kindOf([&] { exchange.importEncryptedBundle("{\"items\": []}", "x"); }),
              CoreError::Kind::invalidInput);
    EXPECT_EQ(kindOf([&] { exchange.exportEncryptedBundle("short"); }),
              CoreError::Kind::invalidInput);
    EXPECT_EQ(items.reads().listItems(items::VaultScope::active()).size(), before);
    // From here on even the right password is refused, because both directions need an unlocked
    // vault.
    a().lockVault();
    EXPECT_EQ(kindOf([&] { exchange.importEncryptedBundle(bundle, "export password"); }),
              CoreError::Kind::notUnlocked);
    EXPECT_EQ(kindOf([&] { exchange.exportEncryptedBundle("export password"); }),
              CoreError::Kind::notUnlocked);
}

TEST_F(ExchangeTest, ABackupAskingACostlierDerivationThanOursRunsOnlyOnceAgreed) {
    using Cost = wire::schema::ErrorCostPayload<wire::schema::StdSide>;
    items.writes().createItem(login("Bank", "s3cret"), std::nullopt);
    const size_t before = items.reads().listItems(items::VaultScope::active()).size();
    // A header rewritten to ask 2 GiB and 64 passes: refused at once, saying what it takes.
    const std::string bundle = exchange.exportEncryptedBundle("export password");
    // The first line of a bundle is a JSON header and the rest follows the newline. Just the
    // header is rewritten here, and the remainder is attached again with its newline.
    const size_t newline = bundle.find('\n');
    auto header = nlohmann::json::parse(bundle.substr(0, newline));
    header["kdf"]["memLimit"] = uint64_t{2} << 30;
    header["kdf"]["opsLimit"] = 64;
    const std::string asking = header.dump() + bundle.substr(newline);
    const CoreError huge =
        errorOf([&] { exchange.importEncryptedBundle(asking, "export password"); });
    ASSERT_EQ(huge.kind(), CoreError::Kind::costlyDerivation) << describe(huge);
    // The refusal's payload repeats the memory the header asked for, 2 << 30 = 2147483648 bytes.
    EXPECT_EQ(std::get<Cost>(huge.payload()).memory, uint64_t{2} << 30);
    EXPECT_GT(static_cast<double>(std::get<Cost>(huge.payload()).seconds),
              derivation::ownCeiling().seconds);

    // A backup made with a little more memory than ours: agreed to, it restores.
    Exchange costly{
        a(), items, derivations, {crypto::minimumParams().algorithm, 1, uint64_t{264} << 20}};
    // 264 << 20 is 276824064 bytes, or 264 MiB, with one pass. Exporting at this cost needs no
    // agreement; the import below is what asks.
    const std::string made = costly.exportEncryptedBundle("export password");
    const CoreError asked =
        errorOf([&] { exchange.importEncryptedBundle(made, "export password"); });
    ASSERT_EQ(asked.kind(), CoreError::Kind::costlyDerivation) << describe(asked);
    EXPECT_EQ(items.reads().listItems(items::VaultScope::active()).size(), before);
    // The ticket carried by the refusal identifies what is being agreed to. It has to be given to
    // the same `derivations` that `exchange` was built with, after which the same import is simply
    // called again.
    derivations.allow(std::get<Cost>(asked.payload()).ticket);
    EXPECT_EQ(exchange.importEncryptedBundle(made, "export password"), 1u);
    EXPECT_EQ(items.reads().listItems(items::VaultScope::active()).size(), before + 1);
}

TEST_F(ExchangeTest, EnvelopeOpensWithItsKeyUntilItExpires) {
    const auto s = items.writes().createItem(login("Bank", "s3cret"), std::nullopt);
    const core::exchange::ShareEnvelopeDto env = exchange.createShareEnvelope(s.id, 900);
    // The lifetime is given in seconds while the clock counts milliseconds, so 900 becomes
    // 900'000.
    EXPECT_EQ(env.expiresAt, static_cast<uint64_t>(clock) + 900'000);
    EXPECT_TRUE(env.key.starts_with("TQS1-"));
    EXPECT_EQ(env.envelope.find("s3cret"), std::string::npos);

    // The key as a person pastes it: surrounded by blanks, in lower case.
    std::string pasted = "  " + env.key + "\n";
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(pasted.begin(), pasted.end(), pasted.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto json = nlohmann::json::parse(exchange.openShareEnvelope(env.envelope, pasted));
    EXPECT_EQ(json["title"], "Bank");
    EXPECT_EQ(json["body"]["login"]["username"], "ann");
    EXPECT_EQ(json["body"]["login"]["password"], "s3cret");
    EXPECT_EQ(json["body"]["login"]["urls"][0]["url"], "https://example.com");

    // Opening the envelope did not use it up: it can still be imported, as a new item with its own
    // id and an equal body.
    const std::string id = exchange.importShareEnvelopeToVault(env.envelope, env.key);
    EXPECT_NE(id, s.id);
    EXPECT_EQ(items.reads().getItem(id, std::nullopt).body,
              items.reads().getItem(s.id, std::nullopt).body);

    // This puts the clock exactly at expiresAt, so the envelope is already expired at that very
    // millisecond and not one later.
    clock += 900'000;
    EXPECT_EQ(kindOf([&] { exchange.openShareEnvelope(env.envelope, env.key); }),
              CoreError::Kind::invalidInput);
}

TEST_F(ExchangeTest, EnvelopeRefusals) {
    const auto s = items.writes().createItem(login("Bank", "s3cret"), std::nullopt);
    const core::exchange::ShareEnvelopeDto env = exchange.createShareEnvelope(s.id, 3600);
    // A second envelope of the same item has its own key, which is well formed but does not open
    // the first.
    const core::exchange::ShareEnvelopeDto other = exchange.createShareEnvelope(s.id, 3600);
    EXPECT_EQ(kindOf([&] { exchange.openShareEnvelope(env.envelope, other.key); }),
              CoreError::Kind::invalidCredentials);
    std::string tampered = env.envelope;
    tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(kindOf([&] { exchange.openShareEnvelope(tampered, env.key); }),
              CoreError::Kind::corrupted);
    // The first 40 characters are still recognized as an envelope and so count as corrupted,
    // unlike "hello" below.
    EXPECT_EQ(kindOf([&] { exchange.openShareEnvelope(env.envelope.substr(0, 40), env.key); }),
              CoreError::Kind::corrupted);
    EXPECT_EQ(kindOf([&] { exchange.openShareEnvelope("hello", env.key); }),
              CoreError::Kind::invalidInput);
    // A key with the right prefix but too little behind it is invalid input, not a wrong key.
    EXPECT_EQ(kindOf([&] { exchange.openShareEnvelope(env.envelope, "TQS1-ABC"); }),
              CoreError::Kind::invalidInput);
    // A lifetime of zero is refused instead of yielding an envelope that has already expired.
    EXPECT_EQ(kindOf([&] { exchange.createShareEnvelope(s.id, 0); }),
              CoreError::Kind::invalidInput);
    EXPECT_EQ(kindOf([&] { exchange.createShareEnvelope("missing", 900); }),
              CoreError::Kind::notFound);
}

}  // namespace
}  // namespace core::exchange
