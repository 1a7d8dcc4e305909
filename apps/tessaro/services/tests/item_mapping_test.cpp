// The conversion between the core's item records and VaultItem: every kind through the real
// core and back, then the rules for legacy keys, custom items, subtitles and reminders.

#include <QMap>

#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/services/item_mapping.h"
#include "testing/real_core/core_fixture.h"

namespace {

using namespace tessaro;
using namespace tessaro::mapping;
using services_test::awaitTask;

// Copies the extra fields into a sorted map, so two items compare equal whatever order their
// extras are in. If a key occurred twice, the last value would win.
QMap<QString, QString> extrasOf(const VaultItem& i) {
    QMap<QString, QString> m;
    for (const auto& [k, v] : i.extra)
        m.insert(k, v);
    return m;
}

// Base for the sample items: notes, two tags and one custom field of each of two types, so that
// these are tried with every kind. The id is only a local placeholder and is not compared after
// the round trip.
VaultItem itemOf(ItemKind kind, QString title, ExtraFields extra = {}) {
    VaultItem i{.id = QStringLiteral("local-") + itemKindName(kind), .kind = kind, .title = title};
    i.extra = std::move(extra);
    i.notes = QStringLiteral("notes of ") + title;
    i.tags = {QStringLiteral("work"), itemKindName(kind)};
    // The places start at 1. In a custom item a field at place 0 is renumbered from 1000 on, and
    // would not come back equal.
    i.customFields = {
        {QStringLiteral("Desk"), CustomFieldType::text, QStringLiteral("4th floor"), 1},
        {QStringLiteral("Door code"), CustomFieldType::concealed, QStringLiteral("9911"), 2}};
    return i;
}

// One item of every kind with every field its kind keeps.
QList<VaultItem> everyKind() {
    // The order matters to the tests: the login is first, the project last, and the credit card at
    // index 3. New items belong in between, after the card.
    QList<VaultItem> items;
    VaultItem login = itemOf(ItemKind::login, "GitHub");
    login.username = "ann";
    login.password = "pw-login-1";
    login.totp = "JBSWY3DPEHPK3PXP";
    login.urls = {"https://github.com/session", "gist.github.com"};
    items << login;
    VaultItem password = itemOf(ItemKind::password, "Router");
    password.password = "pw-router";
    items << password;
    items << itemOf(ItemKind::secureNote, "Safe");
    // Month and year are text here but numbers in the core's record. They must be plain numbers in
    // range, or they are not sent and the item comes back without them.
    items << itemOf(ItemKind::creditCard, "Visa",
                    {{"cardholder", "Ann Lee"},
                     {"number", "4111111111111111"},
                     {"expiry_month", "12"},
                     {"expiry_year", "2027"},
                     {"cvv", "123"},
                     {"brand", "visa"},
                     {"issuer", "Bank"},
                     {"pin", "0000"}});
    items << itemOf(ItemKind::identity, "Me",
                    {{"last_name", "Lee"},
                     {"first_name", "Ann"},
                     {"email", "ann@example.com"},
                     {"phone", "+1 415 555 0100"}});
    // Without an ssid the title would be sent in its place, and the item would come back with an
    // extra it never had.
    VaultItem wifi = itemOf(ItemKind::wifi, "Home", {{"ssid", "home-5g"}});
    wifi.password = "pw-wifi";
    items << wifi;
    // The scopes are sent as a list and joined again with a comma and a space, so they are written
    // that way here. Text such as "read,write" would come back as "read, write" and fail the
    // comparison.
    items << itemOf(ItemKind::apiToken, "Stripe",
                    {{"service", "stripe"},
                     {"key_id", "k-1"},
                     {"token", "sk_live_1"},
                     {"endpoint", "https://api.stripe.com"},
                     {"scopes", "read, write"},
                     {"expires_at", "2027-01-31"}});
    VaultItem database = itemOf(ItemKind::database, "Postgres",
                                {{"host", "db.internal"}, {"port", "5432"}, {"database", "app"}});
    database.username = "app";
    database.password = "pw-db";
    items << database;
    VaultItem server = itemOf(ItemKind::server, "Box",
                              {{"host", "box.internal"}, {"port", "22"}, {"protocol", "ssh"}});
    server.username = "root";
    server.password = "pw-server";
    items << server;
    items << itemOf(ItemKind::sshKey, "Deploy key",
                    {{"private_key", "-----BEGIN KEY-----"},
                     {"passphrase", "pp"},
                     {"public_key", "ssh-ed25519 AAA"},
                     {"fingerprint", "SHA256:abc"},
                     {"key_type", "ed25519"}});
    items << itemOf(ItemKind::softwareLicense, "Editor",
                    {{"product", "Editor Pro"},
                     {"license_key", "LK-1"},
                     {"publisher", "Acme"},
                     {"expires_at", "2030-05-01"}});
    items << itemOf(ItemKind::bankAccount, "Savings",
                    {{"bank", "Bank"},
                     {"account_number", "001"},
                     {"account_type", "savings"},
                     {"routing_or_swift", "BKCHCNBJ"},
                     {"iban", "DE89"},
                     {"pin", "1111"},
                     {"online_username", "ann.lee"},
                     {"online_password", "pw-bank"},
                     {"expires_at", "2031-01-01"}});
    items << itemOf(ItemKind::passport, "Passport",
                    {{"last_name", "Lee"},
                     {"first_name", "Ann"},
                     {"number", "E1234"},
                     {"country", "CN"},
                     {"issued_at", "2020-01-01"},
                     {"expires_at", "2030-01-01"},
                     {"date_of_birth", "1990-02-03"}});
    items << itemOf(ItemKind::driverLicense, "Licence",
                    {{"holder_name", "Ann Lee"},
                     {"number", "D-77"},
                     {"class", "C1"},
                     {"country", "DE"},
                     {"issued_at", "2015-06-01"},
                     {"expires_at", "2035-06-01"}});
    VaultItem email = itemOf(ItemKind::emailAccount, "Mail",
                             {{"imap_host", "imap.example.com"},
                              {"imap_port", "993"},
                              {"smtp_host", "smtp.example.com"},
                              {"smtp_port", "465"}});
    email.username = "ann@example.com";
    email.password = "pw-mail";
    items << email;
    items << itemOf(ItemKind::membership, "Gym",
                    {{"organization", "Gym"},
                     {"membership_number", "M-9"},
                     {"tier", "gold"},
                     {"joined_at", "2022-01-01"},
                     {"expires_at", "2026-12-31"}});
    items << itemOf(
        ItemKind::rewardProgram, "Miles",
        {{"program", "Miles"}, {"member_number", "R-5"}, {"tier", "silver"}, {"points", "120000"}});
    // Both keys are reserved ones, which come back as extras. A key that is not reserved would
    // return as a custom field and break the comparison.
    VaultItem custom = itemOf(ItemKind::customItem, "Token card",
                              {{"number", "42"}, {"passkey_rp_id", "example.com"}});
    items << custom;
    VaultItem project = itemOf(ItemKind::project, "Shop");
    // The text local-login stands in for the login's id, which is known only once the core has
    // created it. API_KEY has a literal value for dev and a reference to the login's password for
    // prod, while REGION has one value tied to no environment.
    project.project = ProjectData{
        .repo = "git@example.com:shop.git",
        .environments = {{"dev", "http://localhost:3000", {{"local-login", "db"}}, false},
                         {"prod", "https://shop.example", {}, true}},
        .variables = {{"API_KEY",
                       true,
                       "the key",
                       {{"dev", "k-dev", {}, {}}, {"prod", {}, "local-login", "password"}}},
                      {"REGION", false, {}, {{{}, "eu", {}, {}}}}}};
    items << project;
    return items;
}

// What a round trip through the core must keep: the content the user typed.
void expectSameContent(const VaultItem& got, const VaultItem& want) {
    // Names the item in a failure message, since all kinds pass through the same checks. Id,
    // version, vault and times are left out of the comparison because they do not come from the
    // sample item.
    SCOPED_TRACE(want.title.toStdString());
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.username, want.username);
    EXPECT_EQ(got.password, want.password);
    EXPECT_EQ(got.totp, want.totp);
    EXPECT_EQ(got.urls, want.urls);
    EXPECT_EQ(got.notes, want.notes);
    EXPECT_EQ(got.tags, want.tags);
    EXPECT_EQ(got.favorite, want.favorite);
    // Extras are compared without regard to order, while the custom fields below must also match
    // in order and place.
    EXPECT_EQ(extrasOf(got), extrasOf(want));
    EXPECT_EQ(got.customFields, want.customFields);
    EXPECT_EQ(got.project, want.project);
    // The subtitle is worked out from the item's content, so it is compared with the computed one
    // and not with the field in want.
    EXPECT_EQ(got.subtitle, autoSubtitle(want));
}

class ItemMappingCore : public services_test::CoreTest {};

TEST_F(ItemMappingCore, EveryKindComesBackFromTheCoreAsItWasWritten) {
    const TimeConverter times;
    QList<VaultItem> items = everyKind();
    // The project links to the login, which therefore goes first.
    const auto login = awaitTask(vault::createItem(itemToInput(items.front()), std::nullopt));
    // The placeholder ids are replaced before the project is created, so its links point to an
    // item that exists in the core.
    for (auto& env : items.back().project->environments) {
        for (auto& link : env.links)
            link.itemId = login.id;
    }
    // This is the prod value of API_KEY, the one variable value that refers to another item. The
    // indexes follow the order in everyKind.
    items.back().project->variables[0].values[1].refItemId = login.id;
    // Has to change together with everyKind; it shows at once when an item was added or lost
    // there.
    ASSERT_EQ(items.size(), 19);
    for (qsizetype k = 0; k < items.size(); ++k) {
        const VaultItem& want = items[k];
        // The login already exists, so its summary is used again. Creating it a second time would
        // add another login, not the one the project links to.
        const auto summary =
            k == 0 ? login : awaitTask(vault::createItem(itemToInput(want), std::nullopt));
        EXPECT_EQ(summary.kind, itemKindName(want.kind));
        // The detail is read again by id, so the comparison covers what the core kept and not only
        // its answer to createItem.
        const VaultItem got =
            detailToItem(awaitTask(vault::getItem(summary.id, std::nullopt)), times);
        expectSameContent(got, want);
        // The list entry of the same item.
        const VaultItem entry = summaryToItem(summary, times);
        EXPECT_EQ(entry.title, want.title);
        EXPECT_EQ(entry.tags, want.tags);
        EXPECT_EQ(entry.subtitle, autoSubtitle(want));
        EXPECT_EQ(entry.vaultId, QStringLiteral("default"));
        // Holds for all kinds, also those whose sample has a password: a list entry carries none,
        // and only the detail brings it.
        EXPECT_FALSE(entry.password.has_value());
    }
}

TEST_F(ItemMappingCore, RemindersAndAttachmentsComeBackWithTheDetail) {
    const TimeConverter times;
    // Index 3 is the credit card, so this depends on the order in everyKind.
    VaultItem card = everyKind()[3];
    const auto created = awaitTask(vault::createItem(itemToInput(card), std::nullopt));
    const ItemReminder expiry{.kind = ReminderKind::expiry,
                              .dueAt = QDateTime::fromMSecsSinceEpoch(1'900'000'000'000),
                              .leadDays = 14,
                              .note = "renew the card"};
    // Every week on days 1 and 4, at an offset of 480 minutes, which is eight hours ahead of UTC.
    // Neither a due date nor a next time is given, as the core is to work that out.
    const ItemReminder recurring{.kind = ReminderKind::recurring,
                                 .anchor = ReminderAnchor{.unit = ReminderAnchorUnit::week,
                                                          .weekday = 1,
                                                          .weekdays = {1, 4},
                                                          .tzOffsetMinutes = 480},
                                 .intervalDays = 7,
                                 .leadDays = 1,
                                 .note = "rotate"};
    // Both reminders go onto the same item, so the second must replace the first completely. The
    // recurring one has no due date, and the dueAt check would fail if the expiry date were left
    // behind.
    for (const ItemReminder& reminder : {expiry, recurring}) {
        // setReminder takes the item's version, and the first round may have changed it, so the
        // current one is read before each call.
        const auto detailBefore = awaitTask(vault::getItem(created.id, std::nullopt));
        awaitTask(vault::setReminder(created.id, reminderToDto(reminder),
                                     detailBefore.summary.version, std::nullopt));
        const VaultItem got =
            detailToItem(awaitTask(vault::getItem(created.id, std::nullopt)), times);
        ASSERT_TRUE(got.reminder.has_value());
        EXPECT_EQ(got.reminder->kind, reminder.kind);
        EXPECT_EQ(got.reminder->dueAt, reminder.dueAt);
        EXPECT_EQ(got.reminder->leadDays, reminder.leadDays);
        EXPECT_EQ(got.reminder->note, reminder.note);
        EXPECT_EQ(got.reminder->intervalDays, reminder.intervalDays);
        // Only the recurring reminder has an anchor. The whole anchor cannot be compared, because
        // it comes back with a next time that was not sent.
        if (reminder.anchor) {
            ASSERT_TRUE(got.reminder->anchor.has_value());
            // The core works out the next occurrence of a new rule.
            EXPECT_TRUE(got.reminder->anchor->sameRule(reminder.anchor));
            EXPECT_EQ(got.reminder->anchor->tzOffsetMinutes, 480);
            EXPECT_TRUE(got.reminder->anchor->nextAt.has_value());
        }
        // The item's own due time is filled for both kinds, also for the recurring reminder, which
        // was sent without a date.
        EXPECT_TRUE(got.reminderDueAt.has_value());
    }
    const QByteArray file("scan of the card");
    const auto att =
        awaitTask(vault::addAttachment(created.id, "card.png", "image/png", file, std::nullopt));
    // The items read in the loop are older than the attachment, so the detail is fetched once
    // more. The size is that of the bytes sent, here 16, and the id is the one the core returned.
    const VaultItem got = detailToItem(awaitTask(vault::getItem(created.id, std::nullopt)), times);
    ASSERT_EQ(got.attachments.size(), 1);
    EXPECT_EQ(got.attachments[0], (AttachmentMeta{att.id, "card.png", "image/png", file.size()}));
}

// ---- the rules, on records built here

bridge::ItemSummary summaryOf(QString kind) {
    // A row with the least a summary needs. The creation time of 0 stands for none, and a test
    // that needs a real one sets it afterwards.
    return bridge::ItemSummary{.id = "i1",
                               .kind = kind,
                               .title = "T",
                               .createdAt = 0,
                               .updatedAt = 1'700'000'000'000,
                               .version = 3};
}

// Puts a detail together without the core. Kind and body are given separately and not checked
// against each other, so the caller has to pass a pair that fits.
bridge::ItemDetail detailOf(QString kind, bridge::ItemBodyDto body,
                            QList<bridge::CustomFieldDto> fields) {
    return bridge::ItemDetail{
        .summary = summaryOf(kind), .body = std::move(body), .customFields = std::move(fields)};
}

TEST(ItemMapping, LegacyKeysMoveIntoExtraOnlyWhileTheirPlaceIsEmpty) {
    const TimeConverter times;
    // Two fields under old keys and one with a label of the user's own: bank_name belongs in bank
    // and swift in routing_or_swift, while Branch has no such place.
    const auto legacy = QList<bridge::CustomFieldDto>{{"bank_name", "Old Bank", "text", 1},
                                                      {"swift", "OLDSWIFT", "text", 2},
                                                      {"Branch", "Main", "text", 3}};
    // An empty bank counts as an empty place, so both old values move into extra. Moved fields
    // leave the custom fields: of three only Branch remains, still at place 3.
    const VaultItem empty = detailToItem(
        detailOf("bank_account", bridge::ItemBodyDto::bankAccount({.bank = ""}), legacy), times);
    EXPECT_EQ(empty.extra.value("bank"), "Old Bank");
    EXPECT_EQ(empty.extra.value("routing_or_swift"), "OLDSWIFT");
    ASSERT_EQ(empty.customFields.size(), 1);
    EXPECT_EQ(empty.customFields[0], (CustomField{"Branch", CustomFieldType::text, "Main", 3}));

    // The body already has a bank, so the old value must not overwrite it.
    const VaultItem kept = detailToItem(
        detailOf("bank_account", bridge::ItemBodyDto::bankAccount({.bank = "New Bank"}), legacy),
        times);
    EXPECT_EQ(kept.extra.value("bank"), "New Bank");
    // Not text: a field of the user's own, whatever its name.
    const VaultItem secret =
        detailToItem(detailOf("bank_account", bridge::ItemBodyDto::bankAccount({.bank = "B"}),
                              {{"swift", "S", "password", 1}}),
                     times);
    EXPECT_FALSE(secret.extra.contains("routing_or_swift"));
    EXPECT_EQ(secret.customFields.size(), 1);
}

TEST(ItemMapping, CustomItemExtrasTravelAsTextFieldsAndReservedOnesComeBack) {
    const TimeConverter times;
    VaultItem item{.id = "c", .kind = ItemKind::customItem, .title = "Card"};
    // One reserved key and one that is not. Both are sent as text fields, but only number is
    // recognised on the way back.
    item.extra = {{"number", "1"}, {"colour", "2"}};
    // Note has place 0, which means none, and the second field clashes with the reserved key
    // number, whose value is already in extra.
    item.customFields = {{"Note", CustomFieldType::text, "n", 0},
                         {"number", CustomFieldType::text, "dup", 5}};
    const auto fields = itemToInput(item).customFields;
    ASSERT_EQ(fields.size(), 3);
    // The extras go first, and their places are their positions in extra, 0 and 1.
    EXPECT_EQ(fields[0], (bridge::CustomFieldDto{"number", "1", "text", 0}));
    EXPECT_EQ(fields[1], (bridge::CustomFieldDto{"colour", "2", "text", 1}));
    // A field without a place gets one from 1000 on; a reserved text field is not sent twice.
    EXPECT_EQ(fields[2], (bridge::CustomFieldDto{"Note", "n", "text", 1000}));

    // The three fields sent are read back: number returns to extra with the value 1, not dup,
    // while colour and Note become custom fields. An extra that is not reserved therefore changes
    // its place in one round trip.
    const VaultItem back =
        detailToItem(detailOf("custom_item", bridge::ItemBodyDto::customItem({}), fields), times);
    EXPECT_EQ(back.extra.value("number"), "1");
    EXPECT_FALSE(back.extra.contains("colour"));
    ASSERT_EQ(back.customFields.size(), 2);
    EXPECT_EQ(back.customFields[0].label, "colour");
}

TEST(ItemMapping, BodiesTakeTheirFallbacksAndTheOneUrlMatchMode) {
    VaultItem token{.id = "t", .kind = ItemKind::apiToken, .title = "T"};
    // The text is split at the commas, each part is trimmed and empty parts are dropped, so four
    // parts give three scopes. There is no token among the extras, so the password is sent as the
    // token.
    token.extra = {{"scopes", "read, write,,admin "}};
    token.password = "from-password";
    // The body stays in a local variable because the pointer taken from it is used in several
    // statements below.
    const bridge::ItemBodyDto tokenBody = kindToBody(token);
    const auto* t = tokenBody.as<bridge::ItemBodyDto_ApiToken>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->scopes, (QList<QString>{"read", "write", "admin"}));
    EXPECT_EQ(t->token, "from-password");
    // On the way back the list is joined in one fixed form, so the doubled comma and the stray
    // space of the input are gone.
    EXPECT_EQ(
        detailToItem(detailOf("api_token", bridge::ItemBodyDto::apiToken(*t), {}), TimeConverter())
            .extra.value("scopes"),
        "read, write, admin");

    // A server without a host takes its primary URL, and a network without an ssid takes its
    // title.
    VaultItem server{
        .id = "s", .kind = ItemKind::server, .title = "S", .primaryUrl = "box.example"};
    EXPECT_EQ(kindToBody(server).as<bridge::ItemBodyDto_Server>()->host, "box.example");
    VaultItem wifi{.id = "w", .kind = ItemKind::wifi, .title = "Cafe"};
    EXPECT_EQ(kindToBody(wifi).as<bridge::ItemBodyDto_Wifi>()->ssid, "Cafe");
    VaultItem card{.id = "c", .kind = ItemKind::creditCard, .title = "C"};
    // The month starts with digits but is refused as a whole, not read as 13. The year is a proper
    // number and fails on its size alone.
    card.extra = {{"expiry_month", "13x"}, {"expiry_year", "99999"}};
    const bridge::ItemBodyDto cardBody = kindToBody(card);
    const auto* c = cardBody.as<bridge::ItemBodyDto_CreditCard>();
    // Not a number, or too wide for the record: not sent.
    EXPECT_FALSE(c->expiryMonth.has_value());
    EXPECT_FALSE(c->expiryYear.has_value());

    // One address without a scheme and one with it: both get the same match mode.
    VaultItem login{.id = "l",
                    .kind = ItemKind::login,
                    .title = "L",
                    .urls = {"a.example", "https://b.example"}};
    const bridge::ItemBodyDto loginBody = kindToBody(login);
    for (const auto& u : loginBody.as<bridge::ItemBodyDto_Login>()->urls)
        EXPECT_EQ(u.matchMode, bridge::UrlMatchModeDto::baseDomain);
}

TEST(ItemMapping, SubtitlesArePerKind) {
    struct Case {
        VaultItem item;
        std::optional<QString> subtitle;
    };
    VaultItem card{.id = "1", .kind = ItemKind::creditCard, .title = "c"};
    // The spaces are not part of what is shown: the subtitle is four dots and the last four
    // digits, 1111.
    card.extra = {{"number", "4111 1111 1111 1111"}};
    VaultItem shortCard = card;
    // Three digits are too few for the masked form. There is then no subtitle at all, so the full
    // number is not shown.
    shortCard.extra = {{"number", "111"}};
    VaultItem login{.id = "2", .kind = ItemKind::login, .title = "l", .primaryUrl = "site.example"};
    // The login has both a username and a URL now, and the username goes first.
    VaultItem named = login;
    named.username = "ann";
    VaultItem token{.id = "3", .kind = ItemKind::apiToken, .title = "t"};
    // A service of spaces alone counts as empty, so the key id is used, and it is trimmed to k-1.
    token.extra = {{"service", "  "}, {"key_id", " k-1 "}};
    VaultItem db{.id = "4", .kind = ItemKind::database, .title = "d", .username = "app"};
    // The passkey item keeps the subtitle it already has, unlike the note below, whose old
    // subtitle is dropped because its kind has none.
    VaultItem passkey{.id = "5",
                      .kind = ItemKind::customItem,
                      .title = "p",
                      .subtitle = "ann@site",
                      .tags = {"passkey"}};
    VaultItem note{.id = "6", .kind = ItemKind::secureNote, .title = "n", .subtitle = "old"};
    for (const Case& c : {Case{card, "••••1111"}, Case{shortCard, std::nullopt},
                          Case{login, "site.example"}, Case{named, "ann"}, Case{token, "k-1"},
                          Case{db, "app"}, Case{passkey, "ann@site"}, Case{note, std::nullopt}}) {
        EXPECT_EQ(autoSubtitle(c.item), c.subtitle) << c.item.title.toStdString();
    }
}

TEST(ItemMapping, IdentityNotesAreKeptThoughTheBodyHasNone) {
    VaultItem me{.id = "m", .kind = ItemKind::identity, .title = "Me", .notes = "blood type 0"};
    const auto input = itemToInput(me);
    // Only the body and the custom fields are handed on, so the notes have to travel in a custom
    // field. That field must be taken out again on reading, or the user would see it as one of
    // their own.
    const VaultItem back =
        detailToItem(detailOf("identity", input.body, input.customFields), TimeConverter());
    EXPECT_EQ(back.notes, "blood type 0");
    EXPECT_TRUE(back.customFields.isEmpty());
}

TEST(ItemMapping, SummariesWithoutCreationTimeShowTheirLastChangeAndUnknownKindsAreCustom) {
    // A kind name this side does not know still gives a usable item, shown as a custom one, and
    // does not fail.
    const VaultItem item = summaryToItem(summaryOf("hologram"), TimeConverter());
    EXPECT_EQ(item.kind, ItemKind::customItem);
    EXPECT_EQ(item.createdAt, item.updatedAt);
    EXPECT_EQ(item.updatedAt.toMSecsSinceEpoch(), 1'700'000'000'000);
    EXPECT_EQ(item.version, 3);
}

// The creation time is the row's own unless it has none; whichever it is, it is the same
// date-time, bound to the same zone, as the converter makes from those milliseconds.
TEST(ItemMapping, CreationTimeIsItsOwnOrTheLastChange) {
    const TimeConverter times;
    constexpr qint64 kUpdated = 1'700'000'000'000;
    struct Case {
        qint64 created;
        qint64 shown;
    };
    // No creation time, one equal to the last change, and one exactly a day earlier, 86'400'000
    // ms. Only the first takes the time of the last change.
    for (const Case c : {Case{0, kUpdated}, Case{kUpdated, kUpdated},
                         Case{kUpdated - 86'400'000, kUpdated - 86'400'000}}) {
        SCOPED_TRACE(c.created);
        bridge::ItemSummary row = summaryOf("login");
        row.createdAt = c.created;
        const VaultItem item = summaryToItem(row, times);
        // Two date-times can mean the same instant and still be shown differently, so time spec,
        // zone and printed text are compared with the converter's result as well as the
        // milliseconds.
        const QDateTime expected = times.at(c.shown);
        EXPECT_EQ(item.createdAt.toMSecsSinceEpoch(), c.shown);
        EXPECT_EQ(item.createdAt.timeSpec(), expected.timeSpec());
        EXPECT_EQ(item.createdAt.timeZone(), expected.timeZone());
        EXPECT_EQ(item.createdAt.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
        EXPECT_EQ(item.updatedAt.toMSecsSinceEpoch(), kUpdated);
    }
}

TEST(ItemMapping, RemindersConvertBothWays) {
    const TimeConverter times;
    // Fills both the anchor's next time and the last-done time, so that the comparison below
    // covers the optional dates too. The negative offset, 330 minutes behind UTC, must keep its
    // sign.
    const ItemReminder r{
        .kind = ReminderKind::recurring,
        .anchor = ReminderAnchor{.unit = ReminderAnchorUnit::month,
                                 .day = 31,
                                 .days = {5, 31},
                                 .tzOffsetMinutes = -330,
                                 .nextAt = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000)},
        .intervalDays = 30,
        .leadDays = 3,
        .lastDoneAt = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000),
        .note = "pay"};
    const auto dto = reminderToDto(r);
    // The days travel as one byte each: 5 is 0x05 and 31 is 0x1f. The length is given so that
    // exactly these two bytes are compared.
    EXPECT_EQ(dto.anchor->days, QByteArray("\x05\x1f", 2));
    EXPECT_EQ(dto.anchor->unit, bridge::AnchorUnitDto::month);
    EXPECT_EQ(reminderFromDto(dto, times), r);
    // An item without a reminder must stay without one, and not get an empty reminder.
    EXPECT_FALSE(reminderFromDto(std::nullopt, times).has_value());
}

}  // namespace
