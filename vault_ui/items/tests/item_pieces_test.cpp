// The field table of each kind, the shared detail pieces and the security verdict: tables of
// cases in both languages.
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app_core/services/favicons/favicon_service.h"
#include "design_system/icons/brand_favicon.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_detail_views.h"
#include "vault_ui/items/item_favicons.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/items/item_security.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// Shared, read-only catalogues for the cases that ask for a text directly. Functions that take a
// widget get their language from a LangWindow instead.
const AppLocalizationsEn en;
const AppLocalizationsZh zh;

// The strings are installed on the window in the constructor, so a view created under it
// afterwards already has its language.
struct LangWindow {
    QWidget window;
    explicit LangWindow(AppLocale locale) { installAppLocalizations(&window, locale); }
};

// Sets a fixed id and title, so a case spells out only what it tests. The title matters to the
// project tags, which are compared with it.
VaultItem itemOf(ItemKind kind, ExtraFields extra = {}) {
    VaultItem item;
    item.id = "i1";
    item.kind = kind;
    item.title = "Item";
    item.extra = std::move(extra);
    return item;
}

// Keeps the order of the views, so comparing the result checks which rows show and also their
// sequence.
QStringList keysOf(const QList<ItemFieldView>& views) {
    QStringList keys;
    for (const auto& v : views)
        keys << v.key;
    return keys;
}

}  // namespace

TEST(ItemFieldSpecTest, KindsWithoutFieldsAndStorageKeys) {
    // An empty table does not mean that nothing shows: extras of such a kind still appear through
    // the second pass of itemFieldViews, as the note in FieldViewsTwoPasses does.
    for (ItemKind kind : {ItemKind::login, ItemKind::password, ItemKind::secureNote,
                          ItemKind::customItem, ItemKind::project})
        EXPECT_TRUE(itemFieldSpecs(kind).isEmpty()) << itemKindValueName(kind).toStdString();
    EXPECT_EQ(itemFieldSpecs(ItemKind::creditCard).size(), 7);
    // Seven specs give eight storage keys, because the single expiry row is entered as month and
    // year and stored under both expiry_month and expiry_year.
    EXPECT_EQ(itemFieldStorageKeys(ItemKind::creditCard),
              QStringList({"cardholder", "number", "brand", "issuer", "expiry_month", "expiry_year",
                           "cvv", "pin"}));
    // public_key and fingerprint are not storage keys of this table, so an SSH item that has them
    // shows them as extras after the spec rows.
    EXPECT_EQ(itemFieldStorageKeys(ItemKind::sshKey), QStringList({"private_key", "passphrase"}));
    EXPECT_EQ(itemFieldSpecs(ItemKind::bankAccount).size(), 9);
    EXPECT_EQ(itemFieldSpecs(ItemKind::passport).size(), 7);
}

TEST(ItemFieldSpecTest, EntriesCarryTheirDisplayRules) {
    // One row of a kind's table with everything that decides how it is shown and edited. The label
    // belongs to the kind and not to the key: expires_at is "Expires on" for a token and "Date of
    // expiry" for a licence.
    struct Case {
        ItemKind kind;
        QString key;
        QString enLabel, zhLabel;
        bool mono;
        SecureFieldMask mask;
        // Independent of the mask: a card number hides all but its last four digits and a private
        // key is fully masked, yet neither is marked secret.
        bool secret;
        ItemFieldInput input;
    };
    const Case cases[] = {
        {ItemKind::creditCard, "number", "Card number", "卡号", true, SecureFieldMask::lastFour,
         false, ItemFieldInput::text},
        {ItemKind::creditCard, "expiry_month", "Expires", "有效期", true, SecureFieldMask::none,
         false, ItemFieldInput::monthYear},
        {ItemKind::creditCard, "cvv", "CVV", "CVV", true, SecureFieldMask::full, true,
         ItemFieldInput::text},
        {ItemKind::apiToken, "token", "Token", "Token", true, SecureFieldMask::firstAndLast, true,
         ItemFieldInput::text},
        {ItemKind::apiToken, "expires_at", "Expires on", "到期日", false, SecureFieldMask::none,
         false, ItemFieldInput::date},
        {ItemKind::softwareLicense, "expires_at", "Date of expiry", "到期日期", false,
         SecureFieldMask::none, false, ItemFieldInput::date},
        {ItemKind::sshKey, "private_key", "Private key", "私钥", true, SecureFieldMask::full, false,
         ItemFieldInput::multiline},
        {ItemKind::sshKey, "passphrase", "Passphrase", "私钥口令", true, SecureFieldMask::full,
         true, ItemFieldInput::text},
        {ItemKind::driverLicense, "number", "License number", "驾照号码", true,
         SecureFieldMask::lastFour, false, ItemFieldInput::text},
        {ItemKind::membership, "membership_number", "Member ID", "会员号", true,
         SecureFieldMask::lastFour, false, ItemFieldInput::text},
        {ItemKind::wifi, "ssid", "SSID", "SSID", false, SecureFieldMask::none, false,
         ItemFieldInput::text},
    };
    for (const auto& c : cases) {
        // The list is kept in a named local so that the iterator found in it stays valid for the
        // checks below.
        const auto specs = itemFieldSpecs(c.kind);
        auto it =
            std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.key == c.key; });
        // Must be an ASSERT: a missing key leaves the end iterator, which the next lines would
        // dereference.
        ASSERT_NE(it, specs.end()) << c.key.toStdString();
        EXPECT_EQ(it->label.in(en), c.enLabel);
        EXPECT_EQ(it->label.in(zh), c.zhLabel);
        EXPECT_EQ(it->monospace, c.mono) << c.key.toStdString();
        EXPECT_EQ(it->mask, c.mask) << c.key.toStdString();
        EXPECT_EQ(it->secret, c.secret) << c.key.toStdString();
        EXPECT_EQ(it->input, c.input) << c.key.toStdString();
    }
    // Reads the first row's hint directly, so the Wi-Fi table must not be empty and its first row
    // must carry a hint.
    EXPECT_EQ(itemFieldSpecs(ItemKind::wifi).first().hint->in(zh), "网络名称");
}

// Username and password are fixed rows outside the field tables. Their labels depend on the kind,
// with a plain "Password" for a credit card.
TEST(ItemFieldSpecTest, FixedRowLabels) {
    EXPECT_EQ(itemUsernameLabel(en, ItemKind::emailAccount), "Email address");
    EXPECT_EQ(itemUsernameLabel(zh, ItemKind::login), "用户名");
    EXPECT_EQ(itemPasswordLabel(en, ItemKind::server), "Login password");
    EXPECT_EQ(itemPasswordLabel(zh, ItemKind::wifi), "Wi-Fi 密码");
    EXPECT_EQ(itemPasswordLabel(en, ItemKind::emailAccount), "Email password");
    EXPECT_EQ(itemPasswordLabel(en, ItemKind::creditCard), "Password");
    // Counting over all kinds makes a newly added kind that shows a password change the total, so
    // this number has to be updated on purpose.
    int shown = 0;
    for (ItemKind kind : kAllItemKinds)
        shown += itemShowsPassword(kind) ? 1 : 0;
    EXPECT_EQ(shown, 6);
    EXPECT_FALSE(itemShowsPassword(ItemKind::secureNote));
}

TEST(ItemFieldSpecTest, ExpiryText) {
    struct Case {
        QString month, year, shown;
    };
    // A numeric month is padded to two digits and the year is reduced or padded to two: "3" and
    // "2027" give "03/27", "1" and "5" give "01/05". The range is not checked, so "13" stays. A
    // month that is not a number is kept as typed with the full year, and without a month the year
    // stands alone.
    const Case cases[] = {{"3", "2027", "03/27"},
                          {"", "2027", "2027"},
                          {"3", "27", "03/27"},
                          {"03a", "2027", "03a/2027"},
                          {"13", "2027", "13/27"},
                          {"1", "5", "01/05"},
                          {"", "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(expiryDisplayText(c.month, c.year), c.shown) << c.month.toStdString();
}

TEST(ItemFieldSpecTest, FieldViewsTwoPasses) {
    LangWindow w(AppLocale::en);
    // The card's expiry shows once, as its spec row; an empty spec value hides that key also in
    // the second pass; unknown extras follow with humanised labels.
    auto card = itemOf(ItemKind::creditCard, {{"number", "4111111111111111"},
                                              {"expiry_year", "2027"},
                                              {"expiry_month", "3"},
                                              {"brand", "  "},
                                              {"db_type", "x"},
                                              {"legacy_key", "v"}});
    const auto views = itemFieldViews(&w.window, card);
    // The spec table sets the order of the first rows, not the order of the extras: expiry_year
    // was given before expiry_month, yet the merged row appears once under expiry_month. A brand
    // of only spaces counts as empty.
    EXPECT_EQ(keysOf(views), QStringList({"number", "expiry_month", "db_type", "legacy_key"}));
    EXPECT_EQ(views[1].value, "03/27");
    EXPECT_EQ(views[0].mask, SecureFieldMask::lastFour);
    // The second pass knows a label for db_type; a key it does not know, such as legacy_key, is
    // shown as it is.
    EXPECT_EQ(views[2].label, "Type");
    EXPECT_EQ(views[3].label, "legacy_key");

    auto ssh = itemOf(ItemKind::sshKey, {{"private_key", "-----BEGIN"},
                                         {"public_key", "ssh-ed25519 AAAA"},
                                         {"fingerprint", "SHA256:abc"}});
    const auto sshViews = itemFieldViews(&w.window, ssh);
    // private_key comes from the spec; the other two come from the second pass, which still gives
    // them monospace although no spec of this kind says so.
    EXPECT_EQ(keysOf(sshViews), QStringList({"private_key", "public_key", "fingerprint"}));
    EXPECT_EQ(sshViews[0].mask, SecureFieldMask::full);
    EXPECT_TRUE(sshViews[1].monospace);
    EXPECT_TRUE(sshViews[2].monospace);

    // A note has no spec: every non-empty extra shows, merged expiry included.
    auto note = itemOf(ItemKind::secureNote,
                       {{"expiry_month", "12"}, {"expiry_year", "2031"}, {"pin", "1234"}});
    const auto noteViews = itemFieldViews(&w.window, note);
    // Without a spec the merged row has the key "expiry", where a credit card uses expiry_month
    // for it.
    EXPECT_EQ(keysOf(noteViews), QStringList({"expiry", "pin"}));
    EXPECT_EQ(noteViews[0].value, "12/31");
    // No spec covers the pin of a note, so its full mask has to follow from the key alone.
    // Otherwise the value would show in clear.
    EXPECT_EQ(noteViews[1].mask, SecureFieldMask::full);
}

TEST(ItemFieldSpecTest, DateFields) {
    LangWindow w(AppLocale::en);
    LangWindow wz(AppLocale::zh);
    auto passport = itemOf(
        ItemKind::passport,
        {{"issued_at", "2026-05-04"}, {"expires_at", "next spring"}, {"date_of_birth", "   "}});
    const auto views = itemFieldViews(&w.window, passport);
    // Stops the test if the rows differ, since the next lines index into them. The date of birth
    // holds only spaces and is left out.
    ASSERT_EQ(keysOf(views), QStringList({"issued_at", "expires_at"}));
    // A stored ISO date is written out in the window's language, so the same value reads
    // differently in the two windows.
    EXPECT_EQ(views[0].value, "May 4, 2026");
    // Text that is not a date is shown unchanged, so what the user typed is not lost.
    EXPECT_EQ(views[1].value, "next spring");
    EXPECT_EQ(itemFieldViews(&wz.window, passport)[0].value, "2026年5月4日");
    EXPECT_EQ(itemFieldViews(&wz.window, passport)[0].label, "签发日期");
}

TEST(ItemDetailPiecesTest, TagBadgesAndProjectLabel) {
    auto item = itemOf(ItemKind::login);
    item.title = "web";
    // With the title "web", project:web would only repeat the title and is dropped. A prefix with
    // nothing after it is dropped too, env:prod keeps just "prod", and "work" has no prefix and
    // passes through.
    item.tags = {"project:web", "project:", "env:prod", "env:", "work"};
    EXPECT_EQ(detailTagBadges(item),
              (QList<TagBadge>{{std::nullopt, "prod"}, {std::nullopt, "work"}}));
    EXPECT_EQ(listProjectLabel(item), std::nullopt);
    item.title = "Site";
    item.tags = {"project:web", "project:api", "project:cli"};
    // The first project is named and the others are counted: three project tags give "web +2". The
    // title is now "Site", so project:web is no longer left out.
    EXPECT_EQ(listProjectLabel(item), QString("web +2"));
    EXPECT_EQ(detailTagBadges(item).first(), (TagBadge{VeltoIcons::folder, "web"}));
}

// The closing lines name each time in the window's language; an item never used says so.
TEST(ItemDetailPiecesTest, MetaLinesInBothLanguages) {
    LangWindow w(AppLocale::en);
    LangWindow wz(AppLocale::zh);
    auto item = itemOf(ItemKind::login);
    item.createdAt = QDateTime(QDate(2024, 1, 2), QTime(8, 5));
    item.updatedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 6));
    const QString created = formatInstant(&w.window, item.createdAt);
    const QString updated = formatInstant(&w.window, item.updatedAt);
    // If both times were formatted alike, swapped lines would pass unnoticed, so the two texts
    // must differ before the comparison means anything.
    ASSERT_NE(created, updated);
    EXPECT_EQ(detailMetaLines(&w.window, item),
              QStringList({"Last modified:  " + updated, "Last used:  Never used",
                           "Created:  " + created}));
    // lastUsedAt is optional, and an empty one produces the "Never used" text. Once set, only the
    // second line is checked, because the order of the lines was compared above.
    item.lastUsedAt = QDateTime(QDate(2025, 6, 7), QTime(10, 7));
    EXPECT_EQ(detailMetaLines(&w.window, item).at(1),
              "Last used:  " + formatInstant(&w.window, *item.lastUsedAt));
    item.lastUsedAt.reset();
    EXPECT_EQ(detailMetaLines(&wz.window, item),
              QStringList({"上次修改时间:  " + formatInstant(&wz.window, item.updatedAt),
                           "上次使用时间:  尚未使用",
                           "创建时间:  " + formatInstant(&wz.window, item.createdAt)}));
}

TEST(ItemDetailPiecesTest, MasksLabelsAndMergedExpiry) {
    // The mask here depends on the key alone, without a kind, unlike the mask in a spec row.
    EXPECT_EQ(maskForFieldKey("cvv"), SecureFieldMask::full);
    EXPECT_EQ(maskForFieldKey("iban"), SecureFieldMask::lastFour);
    EXPECT_EQ(maskForFieldKey("token"), SecureFieldMask::firstAndLast);
    EXPECT_EQ(maskForFieldKey("ssid"), SecureFieldMask::none);
    // The same key gets its label from the kind: "number" is the passport number here and a plain
    // number for an identity.
    EXPECT_EQ(humanizeFieldKey(en, ItemKind::passport, "number"), "Passport number");
    EXPECT_EQ(humanizeFieldKey(zh, ItemKind::identity, "number"), "号码");
    EXPECT_EQ(humanizeFieldKey(zh, ItemKind::bankAccount, "bank"), "开户行");
    EXPECT_EQ(humanizeFieldKey(en, ItemKind::login, "old_key"), "old_key");

    auto item = itemOf(ItemKind::customItem,
                       {{"a", "1"}, {"expiry_year", "2031"}, {"b", "2"}, {"expiry_month", ""}});
    // The merged expiry takes the place of the first of its two keys, here expiry_year between "a"
    // and "b". The empty month leaves just "2031", and expiry_month adds no entry of its own.
    EXPECT_EQ(displayExtraEntries(item),
              (QList<std::pair<QString, QString>>{{"a", "1"}, {"expiry", "2031"}, {"b", "2"}}));

    // The last value of each field is its sort position. "c" is listed first but has position 2,
    // so "a" with position 0 must lead.
    item.customFields = {{"c", CustomFieldType::text, "3", 2},
                         {"a", CustomFieldType::text, "1", 0}};
    EXPECT_EQ(sortedCustomFields(item).first().label, "a");
}

TEST(ItemSecurityTest, Verdicts) {
    // setup changes a plain login before it is assessed. A tone of nullopt means that no verdict
    // is expected at all, and title and body are then not compared.
    struct Case {
        const char* name;
        std::function<void(VaultItem&)> setup;
        std::optional<HintTone> tone;
        QString title, body;
    };
    const Case cases[] = {
        {"note without secrets", [](VaultItem& i) { i.kind = ItemKind::secureNote; }, std::nullopt,
         "", ""},
        {"short password", [](VaultItem& i) { i.password = "1234567"; }, HintTone::danger,
         "Serious risk detected", "Password too short (7 chars)"},
        {"healthy login",
         [](VaultItem& i) {
             // Sixteen characters, an encrypted address and a one-time code secret together give
             // the success verdict, whose body reports the length and the 2FA.
             i.password = "0123456789abcdef";
             i.urls = {"https://a.example"};
             i.totp = "JBSWY3DPEHPK3PXP";
         },
         HintTone::success, "This account looks healthy",
         "Password length: 16 chars · 2FA enabled"},
        {"url without scheme",
         [](VaultItem& i) {
             i.kind = ItemKind::password;
             // An address without a scheme is counted as HTTP, so it warns although nothing in it
             // says http.
             i.urls = {"a.example"};
         },
         HintTone::warning, "Needs attention", "HTTP URL present (transport not encrypted)"},
        {"expired wins over expiring",
         [](VaultItem& i) {
             i.kind = ItemKind::creditCard;
             // Both flags are set, and the body must be "Expired" alone, without a second finding
             // about expiring.
             i.flags.expired = i.flags.expiring = true;
         },
         HintTone::warning, "Needs attention", "Expired"},
        {"ignored login", [](VaultItem& i) { i.watchtowerIgnored = true; }, HintTone::neutral,
         "Ignored in Security Check",
         "Excluded from the security check and its alerts. You can include it again from the More "
         "menu."},
        {"ignored with findings",
         [](VaultItem& i) {
             i.watchtowerIgnored = true;
             // Findings on an ignored item are still listed, joined by a dot, but the tone stays
             // neutral instead of rising to a warning or danger.
             i.flags.pwned = i.flags.reused = true;
         },
         HintTone::neutral, "Ignored in Security Check",
         "Password appears in a known breach · Reused across other accounts — ignored, so no "
         "alerts are raised. You can include it again from the More menu."},
        {"ignored note",
         [](VaultItem& i) {
             i.kind = ItemKind::secureNote;
             // Ignoring does not create a verdict: a note without secrets still gets none.
             i.watchtowerIgnored = true;
         },
         std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        VaultItem item = itemOf(ItemKind::login);
        c.setup(item);
        const auto verdict = assessItemSecurity(en, item);
        // Presence is compared first and stops the test on a mismatch. Past the check below, both
        // the verdict and the expected tone hold a value and can be dereferenced.
        ASSERT_EQ(verdict.has_value(), c.tone.has_value()) << c.name;
        if (!verdict)
            continue;
        EXPECT_EQ(verdict->tone, *c.tone) << c.name;
        EXPECT_EQ(verdict->title, c.title) << c.name;
        EXPECT_EQ(verdict->body, c.body) << c.name;
    }
    VaultItem item = itemOf(ItemKind::login);
    item.password = "123";
    EXPECT_EQ(assessItemSecurity(zh, item)->body, "密码过短 (3 位)");
}

TEST(ShareFileName, RunsOfOtherCharactersBecomeOneUnderscore) {
    // Letters, digits, "_" and "-" are kept, and each run of anything else becomes one "_", so the
    // two spaces in "a/b  c" give a single one. Both Chinese characters form one run. An empty
    // title leaves only the "-42" suffix made from the number passed in.
    const struct {
        const char* title;
        const char* name;
    } cases[] = {{"My Bank", "My_Bank-42.tqshare"},
                 {"a/b  c", "a_b_c-42.tqshare"},
                 {"网银", "_-42.tqshare"},
                 {"", "-42.tqshare"},
                 {"keep_this-one", "keep_this-one-42.tqshare"}};
    for (const auto& c : cases)
        EXPECT_EQ(shareEnvelopeFileName(QString::fromUtf8(c.title), 42), c.name) << c.title;
    // Fifteen minutes are 15 × 60 = 900 seconds; seven days are 7 × 86400 = 604800.
    EXPECT_EQ(shareTtlSeconds(ShareTtl::min15), 900u);
    EXPECT_EQ(shareTtlSeconds(ShareTtl::d7), 604800u);
}

// ---- the detail's reminder row and notes

namespace {

// A reminder due on `dueDay` days from today (negative: past) with `lead` days of warning.
VaultItem reminded(std::optional<ItemReminder> reminder, std::optional<int> dueDay, int lead = 30) {
    VaultItem item = itemOf(ItemKind::passport);
    item.reminder = std::move(reminder);
    // The due time is set apart from the reminder, so a case can have either one without the
    // other. Days count from the current date because the row is later judged against the current
    // time.
    if (dueDay)
        item.reminderDueAt = QDateTime(QDate::currentDate().addDays(*dueDay), QTime(9, 0));
    // This is the item's own lead time, a separate value from the leadDays inside the reminder.
    item.reminderLeadDays = lead;
    return item;
}

}  // namespace

TEST(ItemReminderRowTest, WhatWhenAndTheStateOfTheDueDay) {
    ItemReminder expiry;
    expiry.kind = ReminderKind::expiry;
    expiry.leadDays = 30;
    // A reminder with its own interval and a note, used below to check both ends of the text.
    ItemReminder every45;
    every45.kind = ReminderKind::recurring;
    every45.intervalDays = 45;
    every45.leadDays = 7;
    every45.note = "renew the badge";
    struct Case {
        const char* name;
        VaultItem item;
        AppLocale locale;
        QString textEnd;  // how the text ends
        // The three are separate facts. A due item offers the action only if it has a reminder,
        // and pastDue starts on the day after the due day.
        bool due, pastDue, action;
    };
    // The state goes by days, not hours: the due time is 09:00, yet "today" must not be past due
    // in the afternoon either. Three days ahead lies within the 30 days of lead and is due; 90
    // days ahead is not, so it gets no countdown and no action.
    const QList<Case> cases = {
        {"in three days", reminded(expiry, 3), AppLocale::en, "In 3 days", true, false, true},
        {"today", reminded(expiry, 0), AppLocale::en, "Due today", true, false, true},
        {"two days overdue", reminded(expiry, -2), AppLocale::en, "2 days overdue", true, true,
         true},
        {"两天后", reminded(expiry, 2), AppLocale::zh, QString::fromUtf8("还有 2 天"), true, false,
         true},
        {"逾期", reminded(expiry, -1), AppLocale::zh, QString::fromUtf8("已逾期 1 天"), true, true,
         true},
        {"outside the lead time", reminded(expiry, 90, 30), AppLocale::en, QString(), false, false,
         false},
        {"a due time without a reminder", reminded(std::nullopt, 1), AppLocale::en, "In 1 days",
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LangWindow w(c.locale);
        const ReminderRowFacts f =
            reminderRowFacts(&w.window, c.item, QDateTime::currentDateTime());
        // The row shows even outside the lead time; only its countdown and action depend on the
        // due day.
        EXPECT_TRUE(f.shown);
        EXPECT_EQ(f.due, c.due);
        EXPECT_EQ(f.pastDue, c.pastDue);
        EXPECT_EQ(f.action, c.action);
        // An empty textEnd stands for "no countdown": the text must then hold neither a due phrase
        // nor a number of days.
        if (!c.textEnd.isEmpty())
            EXPECT_TRUE(f.text.endsWith(c.textEnd)) << f.text.toStdString();
        else
            EXPECT_FALSE(f.text.contains(" · Due") || f.text.contains(" days"))
                << f.text.toStdString();
    }
    LangWindow w(AppLocale::en);
    // What the reminder is comes first; its note last.
    VaultItem recurring = reminded(every45, std::nullopt);
    recurring.reminderDueAt.reset();
    // A recurring reminder without a due time still has a text, made of its interval and its note.
    const ReminderRowFacts r = reminderRowFacts(&w.window, recurring, QDateTime::currentDateTime());
    EXPECT_TRUE(r.text.startsWith("Every 45 days")) << r.text.toStdString();
    EXPECT_TRUE(r.text.endsWith("renew the badge")) << r.text.toStdString();
    const ReminderRowFacts e =
        reminderRowFacts(&w.window, reminded(expiry, 3), QDateTime::currentDateTime());
    EXPECT_TRUE(e.text.startsWith("Before it expires · ")) << e.text.toStdString();
    // With neither a reminder nor a due time there is nothing to tell, so the row is hidden.
    EXPECT_FALSE(
        reminderRowFacts(&w.window, itemOf(ItemKind::login), QDateTime::currentDateTime()).shown);
}

TEST(ItemNotesViewTest, SingleLineBreaksStayOutsideCode) {
    // Markdown joins lines split by a single break, so two spaces are added before it to force a
    // hard break. The blank line already separates paragraphs and is left alone.
    EXPECT_EQ(notesMarkdownSource("one\ntwo\n\nthree"), "one  \ntwo\n\nthree");
    // Code inside the fence and the fence lines keep their exact text, since added spaces would
    // become part of the code. The rule applies again after the closing fence.
    EXPECT_EQ(notesMarkdownSource("```\na\nb\n```\nc\nd"), "```\na\nb\n```\nc  \nd");
    // A line that already ends in two spaces gets no more.
    EXPECT_EQ(notesMarkdownSource("kept  \nas is"), "kept  \nas is");
}

TEST(ItemNotesViewTest, MarkdownRendersLinksOpenOnlyHttpAndImagesNeverLoad) {
    // Collects what would go to the browser. It is declared before the container because the
    // replaced opener holds a reference to it.
    QStringList opened;
    state::ProviderContainer ref{{itemUrlOpenerProvider.overrideWithValue(
        std::function<bool(const QUrl&)>([&](const QUrl& url) {
            opened << url.toString();
            return true;
        }))}};
    LangWindow w(AppLocale::en);
    ItemNotesView view(ref,
                       "# Wi-Fi\n**Guest** network\nsee [the router](https://192.168.1.1/admin) "
                       "or [a file](file:///etc/passwd)\n\n![the floor plan](https://x.example/"
                       "plan.png) ![](https://x.example/bare.png)\n\n<b>raw html</b>",
                       &w.window);
    QString text = view.body()->toPlainText();
    // Qt can represent a break within a paragraph as U+2028, so it is turned into a newline and
    // the expected texts need only one kind of break.
    text.replace(QChar(0x2028), QLatin1Char('\n'));
    // Headings and emphasis are rendered, not shown as marks; a single break stays a break.
    EXPECT_TRUE(text.startsWith("Wi-Fi\nGuest network\nsee the router")) << text.toStdString();
    // Images are their alt text, or their address; raw HTML is text.
    EXPECT_TRUE(text.contains("the floor plan")) << text.toStdString();
    // (Qt's Markdown reader drops an image without alt text: nothing of it is shown or loaded.)
    EXPECT_TRUE(text.contains("<b>raw html</b>")) << text.toStdString();
    // Checks the document itself: without an image element in it, there is nothing that would make
    // the view load an address.
    EXPECT_EQ(view.body()->document()->toHtml().count("<img"), 0);
    // Links: an https one opens in the browser, a file one is never handed on.
    emit view.body()->anchorClicked(QUrl("https://192.168.1.1/admin"));
    // The signal is emitted directly, without a mouse click, so this tests the filter behind it:
    // the file address must not reach the opener.
    emit view.body()->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_EQ(opened, QStringList{"https://192.168.1.1/admin"});
}

// ---- site icons

namespace {

// A favicon service with the icons of a few hosts, counting its lookups.
class ListedFavicons final : public FaviconService {
public:
    // What a lookup can find, while memory holds only what a finished lookup has brought. Keeping
    // them apart lets a test tell a waiting icon from one available at once.
    QHash<QString, QByteArray> icons;
    QHash<QString, QByteArray> memory;
    QStringList fetched;
    // Takes the address by value, because the coroutine still needs it after its pause, when a
    // referenced argument could be gone.
    QCoro::Task<std::optional<QByteArray>> fetch(QString urlOrHost) override {
        // Recorded before the wait and for misses too, so the list counts every lookup that was
        // started.
        fetched << urlOrHost;
        // A lookup takes a while, as a real one does: rows asking meanwhile wait for it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // A miss is not put in memory, so a second lookup would be counted. The test can therefore
        // show that ItemFavicons itself remembers the miss.
        if (!icons.contains(urlOrHost))
            co_return std::nullopt;
        memory.insert(urlOrHost, icons.value(urlOrHost));
        co_return icons.value(urlOrHost);
    }
    // Answers at once from memory and does not add to fetched.
    std::optional<QByteArray> peek(const QString& urlOrHost) const override {
        if (!memory.contains(urlOrHost))
            return std::nullopt;
        return memory.value(urlOrHost);
    }
};

QByteArray pngOf(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled entirely. PNG is lossless, so the test
    // can compare a pixel with the exact colour.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// The letter tile is coloured by the same host in the list and in the detail header, whether
// or not the detail's whole record (with its websites) has been read.
TEST(ItemFaviconsTest, TheLetterTileHostIsThePrimaryUrlWithOrWithoutTheWebsites) {
    VaultItem login = itemOf(ItemKind::login);
    // Without any address there is no host, which is a missing value and not an empty string.
    EXPECT_FALSE(letterTileHostOf(login).has_value());
    login.primaryUrl = "figma.com";
    EXPECT_EQ(letterTileHostOf(login), "figma.com");
    VaultItem detail = login;
    detail.urls = {"https://www.figma.com/files/recent"};
    EXPECT_EQ(letterTileHostOf(detail), letterTileHostOf(login));
    // The index is worked out from host and title. Were the hosts to differ, the tile could change
    // colour once the whole record is read.
    EXPECT_EQ(brandFaviconPairIndex(letterTileHostOf(detail), detail.title),
              brandFaviconPairIndex(letterTileHostOf(login), login.title));
}

TEST(ItemFaviconsTest, TheSiteOfAnItemAndItsIconOncePerHost) {
    VaultItem login = itemOf(ItemKind::login);
    EXPECT_FALSE(faviconSiteOf(login).has_value());
    login.primaryUrl = "github.com";
    EXPECT_EQ(faviconSiteOf(login), "github.com");
    login.urls = {"https://gitlab.com/users/sign_in"};
    // A website takes precedence over the primary URL and is returned whole, unlike the letter
    // tile's host.
    EXPECT_EQ(faviconSiteOf(login), "https://gitlab.com/users/sign_in");

    // The test keeps its own pointer to the service that the container uses, so it can read the
    // lookups afterwards.
    auto service = std::make_shared<ListedFavicons>();
    service->icons.insert("github.com", pngOf(Qt::red));
    state::ProviderContainer ref{{faviconServiceProvider.overrideWithValue(
        std::static_pointer_cast<FaviconService>(service))}};
    ItemFavicons icons(ref);
    QStringList arrived;
    QObject::connect(&icons, &ItemFavicons::arrived, [&](const QString& s) { arrived << s; });
    // The first ask looks the icon up; rows asking again meanwhile share that lookup.
    EXPECT_TRUE(icons.imageFor("github.com").isNull());
    EXPECT_TRUE(icons.imageFor("github.com").isNull());
    // Runs the event loop while waiting, which the lookup needs to get past its timer.
    QTRY_COMPARE(arrived, QStringList{"github.com"});
    // Two asks before the icon arrived must have led to one lookup.
    EXPECT_EQ(service->fetched, QStringList{"github.com"});
    EXPECT_EQ(icons.imageFor("github.com").pixelColor(0, 0), QColor(Qt::red));
    // A host without an icon is asked once and then stays a letter tile.
    EXPECT_TRUE(icons.imageFor("nothing.example").isNull());
    // No arrival is expected for a miss, so there is no signal to wait for; 20 ms leaves room for
    // the 1 ms lookup to finish.
    QTest::qWait(20);
    EXPECT_TRUE(icons.imageFor("nothing.example").isNull());
    EXPECT_EQ(service->fetched.count("nothing.example"), 1);

    // A widget shows what memory holds at once, without waiting for a lookup.
    ItemFavicons fresh(ref);
    // This second instance has asked for nothing yet, so its image can only come from the
    // service's memory, filled by the lookup above.
    EXPECT_EQ(fresh.imageFor("github.com").pixelColor(0, 0), QColor(Qt::red));
    BrandFavicon tile(login.primaryUrl, login.title, {}, 48, 12);
    VaultItem known = itemOf(ItemKind::login);
    // A separate item is needed because login now has a gitlab.com website, which would be chosen
    // first and has no icon here.
    known.primaryUrl = "github.com";
    watchItemFavicon(ref, known, &tile);
    // Checked without running the event loop, so the image must have been set during the call
    // above.
    EXPECT_TRUE(tile.showsImage());
}
