/*
 * Checks the pure text helpers around items: hosts and the two-factor site list, byte search and
 * case folding, and the named fields, search text and scanned passwords derived from an item's
 * content. Inputs are built in place, with no store or session. Where possible the expected value
 * comes from a second route, such as std::string_view::find for findBytes, or itemFields together
 * with folded for searchText, so a change in one of the two shows up as a difference.
 */
#include "vault_core/items/item_fields.h"

#include <gtest/gtest.h>

#include "vault_core/items/site_facts.h"
#include "vault_core/items/text_fold.h"

namespace {

using namespace core::items;

TEST(SiteFacts, HostsOfAddressesAsUsersTypeThem) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://Mail.Example.com/inbox?x=1", "mail.example.com"},
        {"example.com/login", "example.com"},
        {"  http://user:pw@shop.example.org:8443/  ", "shop.example.org"},
        {"postgres://db.internal:5432/orders", "db.internal"},
        {"10.0.0.5:22", "10.0.0.5"},
        {"[::1]:8080", "::1"},
        {"example.com.", "example.com"},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"not a host", std::nullopt},
    };
    for (const auto& [address, host] : cases)
        EXPECT_EQ(hostOf(address), host) << address;
}

TEST(SiteFacts, TwoFactorSitesMatchBySuffixOnly) {
    EXPECT_TRUE(supportsTwoFactor("github.com"));
    EXPECT_TRUE(supportsTwoFactor("accounts.google.com"));
    // The suffixes looked up are "notgithub.com" and "com", and neither is listed.
    EXPECT_FALSE(supportsTwoFactor("notgithub.com"));
    // A listed name at the front does not count: dropping labels from the left leaves
    // "com.evil.example", "evil.example" and "example".
    EXPECT_FALSE(supportsTwoFactor("github.com.evil.example"));
    EXPECT_FALSE(supportsTwoFactor("intranet.local"));
    EXPECT_TRUE(supportsTwoFactor("eu.sso.aws.amazon.com"));
    EXPECT_TRUE(supportsTwoFactor("x.com"));
    EXPECT_FALSE(supportsTwoFactor("box.com.cn"));
    EXPECT_FALSE(supportsTwoFactor("com"));
    EXPECT_FALSE(supportsTwoFactor(""));
}

// The first occurrence, as std::string_view::find gives it, over texts where
// the first and last byte of the needle come often, at every offset from the
// ends of the text and of the sixteen-byte blocks.
TEST(TextFold, FindBytesFindsTheFirstOccurrence) {
    // The edge cases follow std::string_view::find: an empty needle is found at 0, even in an
    // empty text, and one longer than the text gives npos. The last pair passes its lengths
    // explicitly, because a string built from a plain literal would end at the first zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", ""},
        {"", "a"},
        {"ab", "abc"},
        {"abc", "abc"},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxabc", "abc"},
        {"axxxxxxxxxxxxxxxxcaxxxxxxxxxxxxxxxxxxbc", "abc"},
        {"login-00042\nuser-00042@example.com\nlogin-00001\n", "login-0000"},
        {"login-00042\nuser-00042@example.com\nlogin-00001\n", "@"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab"},
        {"abababababababababababababababababac", "abac"},
        {std::string("a\0b\0c", 5), std::string("\0c", 2)},
    };
    for (const auto& [hay, needle] : cases)
        EXPECT_EQ(findBytes(hay, needle), std::string_view(hay).find(needle))
            << hay << " / " << needle;

    // A needle put at each place of texts of many lengths, among near misses
    // (its first and last byte everywhere).
    const std::string needle = "a-needle-z";
    // Lengths run from 10, where the needle is the whole text, to 79, so the match falls before,
    // across and after several sixteen-byte block borders.
    for (size_t length = needle.size(); length < 80; ++length) {
        for (size_t at = 0; at + needle.size() <= length; ++at) {
            std::string hay;
            for (size_t i = 0; i < length; ++i)
                hay.push_back(i % 3 == 0 ? 'a' : 'z');
            hay.replace(at, needle.size(), needle);
            ASSERT_EQ(findBytes(hay, needle), std::string_view(hay).find(needle))
                << "length " << length << " at " << at;
            // Index 5 of the needle, its 'd', is overwritten while both ends stay intact. The
            // filler holds only 'a' and 'z', so the expected answer is now npos, and a search that
            // compared just the ends would be caught.
            hay[at + needle.size() / 2] = '?';  // broken in the middle: found only if elsewhere
            ASSERT_EQ(findBytes(hay, needle), std::string_view(hay).find(needle))
                << "length " << length << " at " << at;
        }
    }
}

TEST(TextFold, FoldsCaseAcrossScriptsAndLeavesOthersAlone) {
    EXPECT_EQ(folded("Hello ÄÖÜ Łódź ΑΘΗΝΑ Москва ＡＢＣ"), "hello äöü łódź αθηνα москва ａｂｃ");
    EXPECT_EQ(folded("中文 🔑"), "中文 🔑");
    // One that folds shorter (İ to i), and bytes that are no character, kept
    // as they are, also at the end of a text and after what came before.
    EXPECT_EQ(folded("İSTANBUL"), "istanbul");
    // The text grows by "ÄB" each round without keeping the tail, so every tail follows a longer
    // valid prefix. The tails are a lone lead byte, a three-byte sequence cut after two, a byte
    // that never occurs in UTF-8, and one complete four-byte character.
    std::string text;
    for (const char* tail : {"\xC3", "\xE2\x82", "\xFF", "\xF0\x9F\x94\x91"}) {
        text += "ÄB";
        EXPECT_EQ(folded(text + tail), folded(text) + tail) << text.size();
    }
    EXPECT_EQ(folded(text), "äbäbäbäb");
    std::string into = "kept ";
    // What the target already holds must stay in front of the appended text.
    appendFolded(into, "AND MORE");
    EXPECT_EQ(into, "kept and more");
    // Both terms must occur, but they may lie on different lines, and the doubled space between
    // them adds no empty term.
    EXPECT_TRUE(matchesAllTerms(folded("Orders DB\nprod.internal\n"), folded("ORDERS  prod")));
    EXPECT_FALSE(matchesAllTerms(folded("Orders DB\n"), folded("orders staging")));
    // A query of blanks alone has no terms and matches nothing, rather than everything.
    EXPECT_FALSE(matchesAllTerms(folded("anything"), "   "));
}

TEST(ItemFields, NamedFieldsOfAKindAndCustomFields) {
    const auto body = ItemBodyDto::database({.host = "db.internal",
                                             .port = 5432,
                                             .username = "app",
                                             .password = "pw",
                                             .database = std::nullopt,
                                             .notes = "primary"});
    // The type decides secrecy for custom fields: the "concealed" one is expected to be secret
    // below.
    const std::vector<CustomFieldDto> custom{{"connection_string", "postgres://x", "concealed", 0},
                                             {"Region", "eu-1", "text", 1}};
    const auto fields = itemFields("Orders", body, custom);
    EXPECT_EQ(findField(fields, "title")->value, "Orders");
    EXPECT_EQ(findField(fields, "port")->value, "5432");
    EXPECT_TRUE(findField(fields, "password")->secret);
    // A field of the kind that holds nothing exists, without value.
    ASSERT_TRUE(findField(fields, "database"));
    // An empty field of the kind is still found, while "token", which a database does not have, is
    // not found at all.
    EXPECT_FALSE(findField(fields, "database")->value);
    EXPECT_FALSE(findField(fields, "token"));
    EXPECT_TRUE(findField(fields, "connection_string")->secret);
    EXPECT_EQ(findField(fields, "region")->value, "eu-1");  // ignoring case
    EXPECT_EQ(primaryHost(body), "db.internal");
}

TEST(ItemFields, PrimaryHostsPerKind) {
    EXPECT_EQ(primaryHost(ItemBodyDto::login(
                  {.urls = {{"", UrlMatchModeDto::baseDomain},
                            {"https://www.github.com/login", UrlMatchModeDto::baseDomain}}})),
              "www.github.com");
    EXPECT_EQ(primaryHost(ItemBodyDto::emailAccount({.address = "ann@gmail.com"})), "gmail.com");
    EXPECT_EQ(primaryHost(ItemBodyDto::apiToken({.token = "t", .endpoint = "https://api.x.io/v1"})),
              "api.x.io");
    // An address in the content of a note does not make it the note's site.
    EXPECT_FALSE(primaryHost(ItemBodyDto::secureNote({.content = "https://example.com"})));
}

TEST(ItemFields, DeepSearchTextLeavesCredentialsOut) {
    const auto body =
        ItemBodyDto::login({.username = "ann@example.com",
                            .password = "Hunter2-Secret",
                            .urls = {{"https://a.example", UrlMatchModeDto::baseDomain},
                                     {"https://B.example", UrlMatchModeDto::exact}},
                            .totp = "JBSWY3DPEHPK3PXP",
                            .notes = "Recovery codes in the safe"});
    ItemSummary summary;
    summary.title = "Work Mail";
    summary.tags = {"Office"};
    // The label of a secret custom field is searchable but its value is not: "pin" must be found
    // and "9731" must not.
    const std::vector<CustomFieldDto> custom{{"PIN", "9731", "password", 0},
                                             {"Desk", "4th floor", "text", 1}};
    const std::vector<AttachmentDto> files{{"f", "Contract.PDF", "application/pdf", 3, 0}};
    const std::string text = searchText(summary, body, custom, files);
    for (const char* wanted : {"work mail", "office", "ann@example.com", "b.example",
                               "recovery codes", "pin", "4th floor", "contract.pdf"}) {
        EXPECT_TRUE(matchesAllTerms(text, wanted)) << wanted;
    }
    // The hidden words are in lower case because the search text is folded. Looking for "Hunter2"
    // would find nothing even if the password had leaked into the text.
    for (const char* hidden : {"hunter2", "jbswy3", "9731"})
        EXPECT_FALSE(matchesAllTerms(text, hidden)) << hidden;
}

// The search text of a content holds the values of its fields that are not
// secret and not empty, folded, in the order of its named fields.
TEST(ItemFields, TheSearchTextHoldsTheFieldsThatAreNotSecretInTheirOrder) {
    // The contents cover a number (the port), an absent value, an empty one (notes), a list
    // (scopes) and secrets placed among plain fields.
    const std::vector<ItemBodyDto> bodies = {
        ItemBodyDto::database({.host = "DB.internal",
                               .port = 5432,
                               .username = "app",
                               .password = "pw",
                               .database = std::nullopt,
                               .notes = ""}),
        ItemBodyDto::apiToken({.service = "Stripe",
                               .token = "sk-secret",
                               .scopes = {"read", "Write"},
                               .expiresAt = "2031-01"}),
        ItemBodyDto::creditCard({.cardholder = "Ann",
                                 .number = "4111",
                                 .expiryMonth = 4,
                                 .expiryYear = 2031,
                                 .cvv = "123",
                                 .notes = "Travel card"}),
        ItemBodyDto::login({.username = "ann@example.com",
                            .password = "Hunter2",
                            .urls = {{"https://a.example", UrlMatchModeDto::baseDomain}},
                            .totp = "JBSWY3DPEHPK3PXP"}),
    };
    for (const ItemBodyDto& body : bodies) {
        std::string expected;
        for (const ItemField& field : itemFields("", body, {})) {
            // Each value kept becomes one folded line, so a plain "DB.internal" gives
            // "db.internal" and a newline. Absent and empty values add no line at all.
            if (!field.secret && field.value && !field.value->empty())
                expected += folded(*field.value) + "\n";
        }
        // Without this, two empty texts would compare equal and the next check would prove
        // nothing.
        EXPECT_FALSE(expected.empty()) << body.kindText();
        // The summary is empty and there are no custom fields or files, so the text can come from
        // the content alone.
        EXPECT_EQ(searchText(ItemSummary{}, body, {}, {}), expected) << body.kindText();
    }
}

TEST(ItemFields, ScannedSecretsOfAProjectAreItsSecretLiterals) {
    ItemBodyDto_Project p;
    // Only TOKEN is both marked secret and given a literal value. URL has a literal but is not
    // marked, and REF is marked but holds only a reference, so the result is "tok-1" alone.
    p.variables = {
        {"TOKEN", true, std::nullopt, {{"prod", "tok-1", std::nullopt, std::nullopt}}},
        {"URL", false, std::nullopt, {{std::nullopt, "http://x", std::nullopt, std::nullopt}}},
        {"REF", true, std::nullopt, {{std::nullopt, std::nullopt, "id", "password"}}}};
    EXPECT_EQ(scannedPasswords(ItemBodyDto::project(p)), (std::vector<std::string>{"tok-1"}));
    // For a bank account the online password is scanned, and the name of the bank is not.
    EXPECT_EQ(scannedPasswords(ItemBodyDto::bankAccount({.bank = "B", .onlinePassword = "op"})),
              (std::vector<std::string>{"op"}));
}

}  // namespace
