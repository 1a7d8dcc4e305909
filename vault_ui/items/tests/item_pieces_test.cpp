// The field table of each kind, the shared detail pieces and the security verdict: tables of
// cases in both languages.
#include <QWidget>

#include <gtest/gtest.h>

#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/items/item_security.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

const AppLocalizationsEn en;
const AppLocalizationsZh zh;

struct LangWindow {
    QWidget window;
    explicit LangWindow(AppLocale locale) { installAppLocalizations(&window, locale); }
};

VaultItem itemOf(ItemKind kind, ExtraFields extra = {}) {
    VaultItem item;
    item.id = "i1";
    item.kind = kind;
    item.title = "Item";
    item.extra = std::move(extra);
    return item;
}

QStringList keysOf(const QList<ItemFieldView>& views) {
    QStringList keys;
    for (const auto& v : views)
        keys << v.key;
    return keys;
}

}  // namespace

TEST(ItemFieldSpecTest, KindsWithoutFieldsAndStorageKeys) {
    for (ItemKind kind : {ItemKind::login, ItemKind::password, ItemKind::secureNote,
                          ItemKind::customItem, ItemKind::project})
        EXPECT_TRUE(itemFieldSpecs(kind).isEmpty()) << itemKindValueName(kind).toStdString();
    EXPECT_EQ(itemFieldSpecs(ItemKind::creditCard).size(), 7);
    EXPECT_EQ(itemFieldStorageKeys(ItemKind::creditCard),
              QStringList({"cardholder", "number", "brand", "issuer", "expiry_month", "expiry_year",
                           "cvv", "pin"}));
    EXPECT_EQ(itemFieldStorageKeys(ItemKind::sshKey), QStringList({"private_key", "passphrase"}));
    EXPECT_EQ(itemFieldSpecs(ItemKind::bankAccount).size(), 9);
    EXPECT_EQ(itemFieldSpecs(ItemKind::passport).size(), 7);
}

TEST(ItemFieldSpecTest, EntriesCarryTheirDisplayRules) {
    struct Case {
        ItemKind kind;
        QString key;
        QString enLabel, zhLabel;
        bool mono;
        SecureFieldMask mask;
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
        const auto specs = itemFieldSpecs(c.kind);
        auto it =
            std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.key == c.key; });
        ASSERT_NE(it, specs.end()) << c.key.toStdString();
        EXPECT_EQ(it->label.in(en), c.enLabel);
        EXPECT_EQ(it->label.in(zh), c.zhLabel);
        EXPECT_EQ(it->monospace, c.mono) << c.key.toStdString();
        EXPECT_EQ(it->mask, c.mask) << c.key.toStdString();
        EXPECT_EQ(it->secret, c.secret) << c.key.toStdString();
        EXPECT_EQ(it->input, c.input) << c.key.toStdString();
    }
    EXPECT_EQ(itemFieldSpecs(ItemKind::wifi).first().hint->in(zh), "网络名称");
}

TEST(ItemFieldSpecTest, FixedRowLabels) {
    EXPECT_EQ(itemUsernameLabel(en, ItemKind::emailAccount), "Email address");
    EXPECT_EQ(itemUsernameLabel(zh, ItemKind::login), "用户名");
    EXPECT_EQ(itemPasswordLabel(en, ItemKind::server), "Login password");
    EXPECT_EQ(itemPasswordLabel(zh, ItemKind::wifi), "Wi-Fi 密码");
    EXPECT_EQ(itemPasswordLabel(en, ItemKind::emailAccount), "Email password");
    EXPECT_EQ(itemPasswordLabel(en, ItemKind::creditCard), "Password");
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
    EXPECT_EQ(keysOf(views), QStringList({"number", "expiry_month", "db_type", "legacy_key"}));
    EXPECT_EQ(views[1].value, "03/27");
    EXPECT_EQ(views[0].mask, SecureFieldMask::lastFour);
    EXPECT_EQ(views[2].label, "Type");
    EXPECT_EQ(views[3].label, "legacy_key");

    auto ssh = itemOf(ItemKind::sshKey, {{"private_key", "-----BEGIN"},
                                         {"public_key", "ssh-ed25519 AAAA"},
                                         {"fingerprint", "SHA256:abc"}});
    const auto sshViews = itemFieldViews(&w.window, ssh);
    EXPECT_EQ(keysOf(sshViews), QStringList({"private_key", "public_key", "fingerprint"}));
    EXPECT_EQ(sshViews[0].mask, SecureFieldMask::full);
    EXPECT_TRUE(sshViews[1].monospace);
    EXPECT_TRUE(sshViews[2].monospace);

    // A note has no spec: every non-empty extra shows, merged expiry included.
    auto note = itemOf(ItemKind::secureNote,
                       {{"expiry_month", "12"}, {"expiry_year", "2031"}, {"pin", "1234"}});
    const auto noteViews = itemFieldViews(&w.window, note);
    EXPECT_EQ(keysOf(noteViews), QStringList({"expiry", "pin"}));
    EXPECT_EQ(noteViews[0].value, "12/31");
    EXPECT_EQ(noteViews[1].mask, SecureFieldMask::full);
}

TEST(ItemFieldSpecTest, DateFields) {
    LangWindow w(AppLocale::en);
    LangWindow wz(AppLocale::zh);
    auto passport = itemOf(
        ItemKind::passport,
        {{"issued_at", "2026-05-04"}, {"expires_at", "next spring"}, {"date_of_birth", "   "}});
    const auto views = itemFieldViews(&w.window, passport);
    ASSERT_EQ(keysOf(views), QStringList({"issued_at", "expires_at"}));
    EXPECT_EQ(views[0].value, "May 4, 2026");
    EXPECT_EQ(views[1].value, "next spring");
    EXPECT_EQ(itemFieldViews(&wz.window, passport)[0].value, "2026年5月4日");
    EXPECT_EQ(itemFieldViews(&wz.window, passport)[0].label, "签发日期");
}

TEST(ItemDetailPiecesTest, TagBadgesAndProjectLabel) {
    auto item = itemOf(ItemKind::login);
    item.title = "web";
    item.tags = {"project:web", "project:", "env:prod", "env:", "work"};
    EXPECT_EQ(detailTagBadges(item),
              (QList<TagBadge>{{std::nullopt, "prod"}, {std::nullopt, "work"}}));
    EXPECT_EQ(listProjectLabel(item), std::nullopt);
    item.title = "Site";
    item.tags = {"project:web", "project:api", "project:cli"};
    EXPECT_EQ(listProjectLabel(item), QString("web +2"));
    EXPECT_EQ(detailTagBadges(item).first(), (TagBadge{VeltoIcons::folder, "web"}));
}

TEST(ItemDetailPiecesTest, MasksLabelsAndMergedExpiry) {
    EXPECT_EQ(maskForFieldKey("cvv"), SecureFieldMask::full);
    EXPECT_EQ(maskForFieldKey("iban"), SecureFieldMask::lastFour);
    EXPECT_EQ(maskForFieldKey("token"), SecureFieldMask::firstAndLast);
    EXPECT_EQ(maskForFieldKey("ssid"), SecureFieldMask::none);
    EXPECT_EQ(humanizeFieldKey(en, ItemKind::passport, "number"), "Passport number");
    EXPECT_EQ(humanizeFieldKey(zh, ItemKind::identity, "number"), "号码");
    EXPECT_EQ(humanizeFieldKey(zh, ItemKind::bankAccount, "bank"), "开户行");
    EXPECT_EQ(humanizeFieldKey(en, ItemKind::login, "old_key"), "old_key");

    auto item = itemOf(ItemKind::customItem,
                       {{"a", "1"}, {"expiry_year", "2031"}, {"b", "2"}, {"expiry_month", ""}});
    EXPECT_EQ(displayExtraEntries(item),
              (QList<std::pair<QString, QString>>{{"a", "1"}, {"expiry", "2031"}, {"b", "2"}}));

    item.customFields = {{"c", CustomFieldType::text, "3", 2},
                         {"a", CustomFieldType::text, "1", 0}};
    EXPECT_EQ(sortedCustomFields(item).first().label, "a");
}

TEST(ItemSecurityTest, Verdicts) {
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
             i.password = "0123456789abcdef";
             i.urls = {"https://a.example"};
             i.totp = "JBSWY3DPEHPK3PXP";
         },
         HintTone::success, "This account looks healthy",
         "Password length: 16 chars · 2FA enabled"},
        {"url without scheme",
         [](VaultItem& i) {
             i.kind = ItemKind::password;
             i.urls = {"a.example"};
         },
         HintTone::warning, "Needs attention", "HTTP URL present (transport not encrypted)"},
        {"expired wins over expiring",
         [](VaultItem& i) {
             i.kind = ItemKind::creditCard;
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
             i.flags.pwned = i.flags.reused = true;
         },
         HintTone::neutral, "Ignored in Security Check",
         "Password appears in a known breach · Reused across other accounts — ignored, so no "
         "alerts are raised. You can include it again from the More menu."},
        {"ignored note",
         [](VaultItem& i) {
             i.kind = ItemKind::secureNote;
             i.watchtowerIgnored = true;
         },
         std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        VaultItem item = itemOf(ItemKind::login);
        c.setup(item);
        const auto verdict = assessItemSecurity(en, item);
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
    EXPECT_EQ(shareTtlSeconds(ShareTtl::min15), 900u);
    EXPECT_EQ(shareTtlSeconds(ShareTtl::d7), 604800u);
}
