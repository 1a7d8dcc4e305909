/*
 * Pins the byte layout of the bridge's data types and how their values print, compare, hash and
 * dispatch, without a core. Layout checks compare encoded values with bytes written out by hand,
 * so an error shared by writer and reader can't hide in a round trip. Decoding checks go the other
 * way, from hand-made bytes to values or to the expected exception. The two list tests encode with
 * the Writer, compare different ways of reading the same bytes, then damage a copy and expect the
 * decoder to refuse it. The remaining tests work on values alone.
 */
#include "apps/tessaro/bridge_generated/wire_types.h"

#include "apps/tessaro/bridge_generated/reminder_rows.h"

#include <gtest/gtest.h>

namespace {

using namespace bridge;
using Bytes = std::vector<uint8_t>;

// Reads one value from the start of the bytes and does not check that they are used up. Tests that
// care about leftovers keep their own Reader and ask for remaining().
template <class T>
T decode(const Bytes& b) {
    wire::Reader r(b);
    return wire::get<T>(r);
}

// Little helpers for writing expected bytes.
Bytes text(std::string_view s) {
    // Writes the length into the first of four little-endian bytes, so it is right for texts of up
    // to 255 bytes. The length counts bytes, not characters: "abc" gives 3, 0, 0, 0, 'a', 'b',
    // 'c'.
    Bytes b{static_cast<uint8_t>(s.size()), 0, 0, 0};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
// Joins the parts with nothing between them. A list's count has to be passed as a part of its own.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// An optional without a value is the single byte 0; one with a value is 1 followed by the value.
// The braces matter: Bytes{0} holds one zero byte, while Bytes(0) would be empty.
const Bytes kAbsent{0};
const Bytes kEmptyList{0, 0, 0, 0};

struct LayoutCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything. The encoding
    // runs inside the test body, not while the table is being built.
    Bytes (*encoded)();
    Bytes expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class WireLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WireLayout, MatchesTheByteExample) {
    EXPECT_EQ(GetParam().encoded(), GetParam().expected);
}

// A body starts with its variant tag as four little-endian bytes, and its fields follow in a fixed
// order. Numbers keep their declared width: month 12 is one byte, and the year 2031, which is
// 0x07EF, is the two bytes EF 07, each behind a presence byte of 1. The last argument makes the
// test name from the case name, so names must be unique and use only characters GoogleTest accepts
// there.
INSTANTIATE_TEST_SUITE_P(
    Examples, WireLayout,
    ::testing::Values(
        LayoutCase{"listFilterIsTheOneConstant", [] { return wire::encoded(ItemFilter{}); }, {0, 1, 1, 0, 0}},
        LayoutCase{"secureNoteIsTagAndOneText",
                   [] { return wire::encoded(ItemBodyDto::secureNote({.content = "abc"})); },
                   cat({{2, 0, 0, 0}, text("abc")})},
        LayoutCase{"creditCardWithoutExpiryWritesTwoAbsentBytes",
                   [] { return wire::encoded(ItemBodyDto::creditCard({.number = "4111"})); },
                   cat({{3, 0, 0, 0}, kAbsent, text("4111"), kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent,
                        kAbsent})},
        LayoutCase{"creditCardExpiryWidths",
                   [] { return wire::encoded(ItemBodyDto::creditCard({.number = "", .expiryMonth = 12, .expiryYear = 2031})); },
                   cat({{3, 0, 0, 0}, kAbsent, text(""), {1, 12}, {1, 0xEF, 0x07}, kAbsent, kAbsent, kAbsent, kAbsent,
                        kAbsent})},
        LayoutCase{"identityHasNoNotes", [] { return wire::encoded(ItemBodyDto::identity({.email = "a@b"})); },
                   cat({{4, 0, 0, 0}, kAbsent, kAbsent, {1}, text("a@b"), kAbsent})},
        LayoutCase{"customItemIsTagAndOptionalText", [] { return wire::encoded(ItemBodyDto::customItem({})); },
                   {17, 0, 0, 0, 0}},
        LayoutCase{"emptyProjectWritesTwoZeroCounts", [] { return wire::encoded(ItemBodyDto::project({.notes = "n"})); },
                   cat({{18, 0, 0, 0}, kAbsent, kEmptyList, kEmptyList, {1}, text("n")})},
        LayoutCase{"projectStageAndVariable",
                   [] {
                       // Both lists hold one element. The environment is written as "dev", no base
                       // URL, no links and a 0 for protected_. The variable is "K", a 1 for
                       // secret, no description and no values. The last absent byte is the
                       // project's notes.
                       return wire::encoded(ItemBodyDto::project(
                           {.environments = {{.name = "dev"}}, .variables = {{.key = "K", .secret = true}}}));
                   },
                   cat({{18, 0, 0, 0}, kAbsent, {1, 0, 0, 0}, text("dev"), kAbsent, kEmptyList, {0}, {1, 0, 0, 0},
                        text("K"), {1}, kAbsent, kEmptyList, kAbsent})},
        LayoutCase{"rewardPointsAreUnsigned64",
                   [] { return wire::encoded(ItemBodyDto::rewardProgram({.program = "", .points = UINT64_MAX})); },
                   cat({{16, 0, 0, 0}, text(""), kAbsent, kAbsent, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                        kAbsent})},
        LayoutCase{"urlMatchModeNeverIsIndexThree",
                   [] { return wire::encoded(LoginUrlDto{.url = "x", .matchMode = UrlMatchModeDto::never}); },
                   cat({text("x"), {3, 0, 0, 0}})},
        LayoutCase{"clearedReminderIsOneByte", [] { return wire::encoded(std::optional<ReminderDto>{}); }, {0}},
        LayoutCase{"weeklyRuleWestOfUtc",
                   [] {
                       // The unit is index 3, and the weekdays are a counted byte list: 2, 0, 0,
                       // 0, then 1 and 3. The offset is signed: -300 is 0xFFFFFED4 in two's
                       // complement, which gives D4 FE FF FF in little-endian order.
                       return wire::encoded(ReminderAnchorDto{.unit = AnchorUnitDto::halfYear,
                                                       .weekdays = QByteArray("\x01\x03", 2),
                                                       .tzOffsetMinutes = -300});
                   },
                   cat({{3, 0, 0, 0}, kAbsent, kAbsent, kAbsent, {2, 0, 0, 0, 1, 3}, kEmptyList,
                        {0xD4, 0xFE, 0xFF, 0xFF}, kAbsent})},
        LayoutCase{"inputAlwaysCarriesFourFalseFlags",
                   [] { return wire::encoded(ItemInput{.title = "t", .body = ItemBodyDto::customItem({})}); },
                   cat({text("t"), kAbsent, {0}, kEmptyList, {0, 0, 0, 0}, {17, 0, 0, 0, 0}, kEmptyList})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireTypes, DecodingFailsOnBadTagsAndIndices) {
    // 18 is the highest tag a body knows, as the project line below shows, so 19 is the first
    // unknown one. The tag with all bits set must be refused in the same way.
    EXPECT_THROW(decode<ItemBodyDto>({19, 0, 0, 0}), wire::Unimplemented);
    EXPECT_THROW(decode<ItemBodyDto>({0xFF, 0xFF, 0xFF, 0xFF}), wire::Unimplemented);
    EXPECT_EQ(decode<ItemBodyDto>(cat({{18, 0, 0, 0}, kAbsent, kEmptyList, kEmptyList, kAbsent}))
                  .variantName(),
              "project");
    // An enum index out of range raises DecodeError, not the Unimplemented of an unknown body tag.
    // The limit depends on the enum: index 4 is past the end of UrlMatchModeDto but is the year in
    // AnchorUnitDto.
    EXPECT_THROW(decode<UrlMatchModeDto>({4, 0, 0, 0}), wire::DecodeError);
    EXPECT_EQ(decode<AnchorUnitDto>({4, 0, 0, 0}), AnchorUnitDto::year);
    EXPECT_THROW(decode<ReminderKindDto>({2, 0, 0, 0}), wire::DecodeError);
    // A body that ends inside a field.
    EXPECT_THROW(decode<ItemBodyDto>(cat({{1, 0, 0, 0}, {5, 0, 0, 0, 'a'}})), wire::DecodeError);
    EXPECT_TRUE(decode<QList<ItemSummary>>(kEmptyList).isEmpty());
}

TEST(WireTypes, SummaryDecodesTwentyOneFieldsInOrder) {
    // Some parts hold several fields or only a piece of one. {1, 0, 1, 0} is four flags, of which
    // the first is favorite and the third aiReadable. {1, 0, 0, 0} is the tag count, with the one
    // tag after it. Near the end, the first {1} is supportsTwoFactor, while the second is the
    // presence byte of vaultId, whose text "v" follows.
    const Bytes bytes = cat({text("id1"),
                             text("login"),
                             text("T"),
                             kAbsent,
                             {1, 0, 1, 0},
                             {1, 0, 0, 0},
                             text("x"),
                             {0, 0, 0, 0, 0, 0, 0, 0},
                             {5, 0, 0, 0, 0, 0, 0, 0},
                             kAbsent,
                             {1, 9, 0, 0, 0, 0, 0, 0, 0},
                             kAbsent,
                             {7, 0, 0, 0},
                             kAbsent,
                             {1},
                             {1},
                             text("v"),
                             kAbsent,
                             kAbsent,
                             {1}});
    const auto s = decode<ItemSummary>(bytes);
    EXPECT_EQ(s, (ItemSummary{.id = "id1",
                              .kind = "login",
                              .title = "T",
                              .favorite = true,
                              .aiReadable = true,
                              .tags = {"x"},
                              .createdAt = 0,
                              .updatedAt = 5,
                              .archivedAt = 9,
                              .version = 7,
                              .supportsTwoFactor = true,
                              .vaultId = "v",
                              .hasTotp = true}));
    // Zero is a valid lead time, so a missing one has to stay empty and not turn into 0.
    EXPECT_FALSE(s.reminderDueAt.has_value());
    EXPECT_FALSE(s.reminderLeadDays.has_value());
}

// A list reply read only for its reminders keeps, in order, the rows that have one, and checks
// every text it skips as strictly as a whole decode.
TEST(WireTypes, ReminderRowsAreTheRowsOfTheListThatCarryAReminder) {
    // Rows a, c and d carry a reminder and b does not. Row c is also deleted and has no lead days;
    // row d has a lead of 0, no vault and a title whose UTF-8 length differs from its character
    // count.
    const QList<ItemSummary> list = {
        {.id = "a",
         .kind = "login",
         .title = "Mail",
         .subtitle = "ann",
         .tags = {"work", "x"},
         .updatedAt = 5,
         .host = "mail.example",
         .vaultId = "default",
         .reminderDueAt = 100,
         .reminderLeadDays = 7},
        {.id = "b", .kind = "secureNote", .title = "Note", .updatedAt = 6, .vaultId = "default"},
        {.id = "c",
         .kind = "password",
         .title = "Old",
         .updatedAt = 7,
         .deletedAt = 8,
         .vaultId = "work",
         .reminderDueAt = 200},
        {.id = "d",
         .kind = "login",
         .title = "泰萨罗 🔑",
         .updatedAt = 9,
         .reminderDueAt = 300,
         .reminderLeadDays = 0}};
    wire::Writer w;
    wire::put(w, list);
    const Bytes bytes = w.toVector();

    // The expected rows come from the values in memory, not from a decode. A deleted row is kept
    // together with its deletion time, so c appears in the result.
    QList<ItemReminderRow> expected;
    for (const ItemSummary& s : list) {
        if (s.reminderDueAt)
            expected.push_back(
                {s.id, s.vaultId, *s.reminderDueAt, s.reminderLeadDays, s.deletedAt});
    }
    wire::Reader r(bytes);
    EXPECT_EQ(wire::get<ItemReminderRows>(r).rows, expected);
    // The reader must end exactly behind the last row, which shows that skipped fields and skipped
    // rows were stepped over at their full length.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(decode<ItemReminderRows>(kEmptyList).rows.isEmpty());

    // The title of the row without a reminder made malformed, and the reply cut short.
    Bytes malformed = bytes;
    // The search text includes the length prefix. That way it matches the title "Note" and not the
    // end of the kind "secureNote" in the same row.
    const Bytes title = text("Note");
    auto at = std::search(malformed.begin(), malformed.end(), title.begin(), title.end());
    ASSERT_NE(at, malformed.end());
    // Index 4 is the first letter, just behind the prefix. 0x80 is a UTF-8 continuation byte and
    // cannot start a character, while the length stays correct, so only text validation can catch
    // it.
    at[4] = 0x80;
    EXPECT_THROW(decode<QList<ItemSummary>>(malformed), wire::DecodeError);
    EXPECT_THROW(decode<ItemReminderRows>(malformed), wire::DecodeError);
    // The missing byte is the last row's hasTotp flag. Reminder rows have no use for it, but its
    // absence must still count as a failure.
    EXPECT_THROW(decode<ItemReminderRows>(Bytes(bytes.begin(), bytes.end() - 1)),
                 wire::DecodeError);
}

// A list of summaries reads as its rows read one by one with the record's own codec, texts that
// recur from row to row (kinds, vaults, tags, hosts) and texts that do not alike, and fails on a
// malformed recurring text as on any other.
TEST(WireTypes, ASummaryListReadsAsItsRowsOneByOne) {
    // The different divisors mix present, missing and recurring values from row to row. Row 0 is a
    // secureNote without subtitle, tags, host or vault, with a reminder at 5000 and a deletion at
    // 7000. Row 1 is a login titled "Account 1" with the tags "tag1" and "work", the host
    // "site1.example" and the vault "default".
    QList<ItemSummary> list;
    for (int i = 0; i < 40; ++i) {
        const QString n = QString::number(i);
        ItemSummary s{.id = "id-" + n,
                      .kind = i % 3 ? QStringLiteral("login") : QStringLiteral("secureNote"),
                      .title = i % 5 ? "Account " + n : QStringLiteral("泰萨罗 🔑"),
                      .favorite = i % 2 == 0,
                      .updatedAt = 1000 + i,
                      .version = uint32_t(1 + i % 4)};
        if (i % 4)
            s.subtitle = "user" + n;
        // Even rows get a null QString as their second tag. It is written as an empty text, and Qt
        // treats null and empty strings as equal, so the comparison after decoding still holds.
        if (i % 6)
            s.tags = {"tag" + QString::number(i % 3), i % 2 ? QStringLiteral("work") : QString()};
        if (i % 7)
            s.host = "site" + QString::number(i % 5) + ".example";
        if (i % 8)
            s.vaultId = i % 3 ? QStringLiteral("default") : QStringLiteral("work");
        if (i % 9 == 0)
            s.reminderDueAt = 5000 + i;
        if (i % 10 == 0)
            s.deletedAt = 7000 + i;
        list.push_back(s);
    }
    wire::Writer w;
    wire::put(w, list);
    const Bytes bytes = w.toVector();

    wire::Reader r(bytes);
    const QList<ItemSummary> read = wire::get<QList<ItemSummary>>(r);
    EXPECT_EQ(r.remaining(), 0u);
    wire::Reader one(bytes);
    // Reads the list's leading count, which leaves this reader at the first row, ready for the
    // record's own codec.
    const size_t n = one.count();
    ASSERT_EQ(n, size_t(list.size()));
    ASSERT_EQ(read.size(), list.size());
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(read[qsizetype(i)], wire::get<ItemSummary>(one)) << "row " << i;
    // Comparing the two decodes alone would miss an error they share, so the result is also
    // checked against the original values.
    EXPECT_EQ(read, list);

    // The tag "work" of a later row made malformed, and the reply cut short.
    Bytes malformed = bytes;
    const Bytes work = text("work");
    auto at = std::search(malformed.begin(), malformed.end(), work.begin(), work.end());
    // The first match is the tag of row 1, the next one the tag of row 3. Starting one byte
    // further on skips the first, so the damaged text is one that the decoder has already met in
    // valid form.
    at = std::search(at + 1, malformed.end(), work.begin(), work.end());
    ASSERT_NE(at, malformed.end());
    // Index 5 is the 'o' behind the four length bytes and the 'w'. The byte 0xC0 does not occur in
    // valid UTF-8.
    at[5] = 0xC0;
    EXPECT_THROW(decode<QList<ItemSummary>>(malformed), wire::DecodeError);
    // Row 39 has no reminder, so its last three bytes are two absent markers and the hasTotp flag.
    // The cut falls between two fields, after a complete vault text.
    EXPECT_THROW(decode<QList<ItemSummary>>(Bytes(bytes.begin(), bytes.end() - 3)),
                 wire::DecodeError);
}

// The expected texts are complete, so adding, renaming or reordering a field in one of these
// variants changes the result. Secrets that are set appear as ***, optionals without a value as
// null, and nested records and enums carry their type name.
TEST(WireTypes, BodyTextFormMasksSecrets) {
    struct Case {
        ItemBodyDto body;
        const char* text;
    };
    // Masking goes by field, not by type: the login's username and notes stay readable beside a
    // masked password, the licence number is hidden but its class is not, and a project shows the
    // variable's key while hiding the value nested two levels down.
    const Case cases[] = {
        {ItemBodyDto::password({.password = "hunter2"}),
         "ItemBodyDto.password(password: ***, notes: null)"},
        {ItemBodyDto::login({.username = "ann",
                             .password = "pw",
                             .urls = {{.url = "https://a.example"}},
                             .notes = "see wiki"}),
         "ItemBodyDto.login(username: ann, password: ***, urls: [LoginUrlDto(url: "
         "https://a.example, matchMode: "
         "UrlMatchModeDto.baseDomain)], totp: null, notes: see wiki)"},
        {ItemBodyDto::creditCard(
             {.number = "4111 1111", .expiryMonth = 4, .cvv = "123", .pin = "0000"}),
         "ItemBodyDto.creditCard(cardholder: null, number: ***, expiryMonth: 4, expiryYear: null, "
         "cvv: ***, brand: "
         "null, issuer: null, pin: ***, notes: null)"},
        {ItemBodyDto::apiToken({.token = "tok", .scopes = {"read", "write"}}),
         "ItemBodyDto.apiToken(service: null, token: ***, endpoint: null, keyId: null, scopes: "
         "[read, write], "
         "expiresAt: null, notes: null)"},
        {ItemBodyDto::driverLicense({.number = "D1", .class_ = "B"}),
         "ItemBodyDto.driverLicense(holderName: null, number: ***, class_: B, country: null, "
         "issuedAt: null, "
         "expiresAt: null, notes: null)"},
        {ItemBodyDto::project({.environments = {{.name = "prod", .protected_ = true}},
                               .variables = {{.key = "TOKEN",
                                              .secret = true,
                                              .values = {{.stage = "prod", .value = "s3cr3t"}}}}}),
         "ItemBodyDto.project(repo: null, environments: [ProjectEnvironmentDto(name: prod, "
         "baseUrl: null, links: [], "
         "protected_: true)], variables: [ProjectVariableDto(key: TOKEN, secret: true, "
         "description: null, values: "
         "[VariableValueDto(stage: prod, value: ***, refItemId: null, refField: null)])], notes: "
         "null)"},
        {ItemBodyDto::secureNote({.content = "the vault combination"}),
         "ItemBodyDto.secureNote(content: ***)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toString(c.body).toStdString(), c.text);
}

TEST(WireTypes, EnumTextForms) {
    EXPECT_EQ(toString(UrlMatchModeDto::never), "UrlMatchModeDto.never");
    EXPECT_EQ(toString(ReminderKindDto::recurring), "ReminderKindDto.recurring");
    EXPECT_EQ(toString(AnchorUnitDto::halfYear), "AnchorUnitDto.halfYear");
}

// Equal values must have equal hashes. Nothing is claimed about the hashes of unequal values,
// since those may collide.
TEST(WireTypes, EqualityAndHashFollowEveryField) {
    const auto a = ItemBodyDto::login({.urls = {{.url = "a"}, {.url = "b"}}});
    const auto sameContent = ItemBodyDto::login({.urls = {{.url = "a"}, {.url = "b"}}});
    // The same two URLs in another order make a different value, because lists compare element by
    // element.
    const auto otherOrder = ItemBodyDto::login({.urls = {{.url = "b"}, {.url = "a"}}});
    EXPECT_EQ(a, sameContent);
    EXPECT_EQ(qHash(a), qHash(sameContent));
    EXPECT_NE(a, otherOrder);
    // Same fields, other variant.
    EXPECT_NE(ItemBodyDto::password({.password = "x"}), ItemBodyDto::wifi({.ssid = "x"}));
    // Absent notes and empty notes are different values; on the wire too, one is a single 0 and
    // the other a 1 followed by an empty text.
    EXPECT_NE(ItemBodyDto::customItem({}), ItemBodyDto::customItem({.notes = ""}));

    ItemSummary s{.id = "1", .version = 1};
    ItemSummary t = s;
    EXPECT_EQ(s, t);
    EXPECT_EQ(qHash(s), qHash(t));
    // Goes from no lead time to a lead time of 0, so an equality that treated the two alike would
    // fail here.
    t.reminderLeadDays = 0;
    EXPECT_NE(s, t);
}

TEST(WireTypes, BodyMatchCallsTheHandlerOfItsVariant) {
    // The handlers are given by name, and C++ requires designated initialisers to follow the order
    // in which the members are declared. The login and wifi handlers return data from the body, so
    // the checks below show that a handler receives the content of its variant and not merely that
    // it was chosen.
    const auto kindOf = [](const ItemBodyDto& b) {
        return b.when<QString>({
            .login = [](const ItemBodyDto_Login& l) { return l.username.value_or("login"); },
            .password = [](auto&) { return QStringLiteral("password"); },
            .secureNote = [](auto&) { return QStringLiteral("secureNote"); },
            .creditCard = [](auto&) { return QStringLiteral("creditCard"); },
            .identity = [](auto&) { return QStringLiteral("identity"); },
            .wifi = [](const ItemBodyDto_Wifi& w) { return w.ssid; },
            .apiToken = [](auto&) { return QStringLiteral("apiToken"); },
            .database = [](auto&) { return QStringLiteral("database"); },
            .server = [](auto&) { return QStringLiteral("server"); },
            .sshKey = [](auto&) { return QStringLiteral("sshKey"); },
            .softwareLicense = [](auto&) { return QStringLiteral("softwareLicense"); },
            .bankAccount = [](auto&) { return QStringLiteral("bankAccount"); },
            .passport = [](auto&) { return QStringLiteral("passport"); },
            .driverLicense = [](auto&) { return QStringLiteral("driverLicense"); },
            .emailAccount = [](auto&) { return QStringLiteral("emailAccount"); },
            .membership = [](auto&) { return QStringLiteral("membership"); },
            .rewardProgram = [](auto&) { return QStringLiteral("rewardProgram"); },
            .customItem = [](auto&) { return QStringLiteral("customItem"); },
            .project = [](auto&) { return QStringLiteral("project"); },
        });
    };
    EXPECT_EQ(kindOf(ItemBodyDto::login({.username = "ann"})), "ann");
    EXPECT_EQ(kindOf(ItemBodyDto::wifi({.ssid = "home"})), "home");
    EXPECT_EQ(kindOf(ItemBodyDto::project({})), "project");
    // The kind text is written in snake case, unlike the camel case of the variant and handler
    // names.
    EXPECT_EQ(ItemBodyDto::bankAccount({}).kindText(), "bank_account");
    // Tags count from 0 in the order of the handlers above: login is 0 and sshKey, the tenth, is
    // 9. They are the numbers that open an encoded body, so moving a variant would change the wire
    // format.
    EXPECT_EQ(ItemBodyDto::sshKey({}).tag(), 9);
}

}  // namespace
