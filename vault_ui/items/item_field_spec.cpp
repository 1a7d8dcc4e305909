#include "vault_ui/items/item_field_spec.h"

#include <QDate>
#include <QDateTime>
#include <QSet>

#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

QString BiText::in(const AppLocalizations& l10n) const {
    return zh.isEmpty() ? en : l10n.pick(en, zh);
}

namespace {

using M = SecureFieldMask;
using I = ItemFieldInput;

ItemFieldSpec field(QString key, BiText label, BiText placeholder, bool mono = false,
                    M mask = M::none, bool secret = false, I input = I::text,
                    std::optional<BiText> hint = std::nullopt) {
    return {std::move(key),
            std::move(label),
            std::move(placeholder),
            std::move(hint),
            mono,
            mask,
            secret,
            input};
}

ItemFieldSpec dateField(QString key, BiText label) {
    return {std::move(key),
            std::move(label),
            {QStringLiteral("YYYY-MM-DD"), {}},
            std::nullopt,
            false,
            M::none,
            false,
            I::date};
}

const BiText kLastName{QStringLiteral("Last name"), QStringLiteral("姓")};
const BiText kFirstName{QStringLiteral("First name"), QStringLiteral("名")};
const BiText kDoe{QStringLiteral("Doe"), QStringLiteral("李")};
const BiText kJohn{QStringLiteral("John"), QStringLiteral("雷")};
const BiText kHost{QStringLiteral("Host"), QStringLiteral("主机")};
const BiText kPort{QStringLiteral("Port"), QStringLiteral("端口")};
const BiText kPin{QStringLiteral("PIN"), {}};
const BiText kPinPlaceholder{QStringLiteral("6-digit PIN"), QStringLiteral("取款密码 6 位")};
const BiText kExpiry{QStringLiteral("Date of expiry"), QStringLiteral("到期日期")};
const BiText kIssued{QStringLiteral("Date of issue"), QStringLiteral("签发日期")};
const BiText kCountry{QStringLiteral("Country"), QStringLiteral("签发国")};
const BiText kMemberId{QStringLiteral("Member ID"), QStringLiteral("会员号")};
const BiText kTier{QStringLiteral("Tier"), QStringLiteral("等级")};

QString trimmedExtra(const VaultItem& item, const QString& key) {
    return item.extra.value(key).value_or(QString()).trimmed();
}

QString displayValue(const QWidget* ctx, const VaultItem& item, const ItemFieldSpec& spec) {
    switch (spec.input) {
        case I::date: {
            QString text = trimmedExtra(item, spec.key);
            if (text.isEmpty())
                return text;
            QDate date = QDate::fromString(text, Qt::ISODate);
            if (date.isValid())
                return formatLocalDate(ctx, QDateTime(date, QTime(12, 0)));
            const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
            if (time.isValid())
                return formatLocalDate(ctx, time);
            return text;
        }
        case I::monthYear:
            return expiryDisplayText(trimmedExtra(item, QStringLiteral("expiry_month")),
                                     trimmedExtra(item, QStringLiteral("expiry_year")));
        case I::text:
        case I::multiline:
            break;
    }
    const QString value = item.extra.value(spec.key).value_or(QString());
    return value.trimmed().isEmpty() ? QString() : value;
}

}  // namespace

bool monospaceExtraKey(const QString& key) {
    static const QSet<QString> keys = {
        "number",         "license_key", "token",       "id_number",  "account_number",
        "routing_number", "iban",        "swift",       "pin",        "cvv",
        "member_id",      "host",        "ip",          "port",       "expiry_month",
        "expiry_year",    "expiry",      "private_key", "public_key", "fingerprint",
        "key_type"};
    return keys.contains(key);
}

QString expiryDisplayText(const QString& month, const QString& year) {
    if (month.isEmpty() && year.isEmpty())
        return {};
    bool monthOk = false;
    bool yearOk = false;
    const int m = month.toInt(&monthOk);
    const int y = year.toInt(&yearOk);
    if (!monthOk || !yearOk) {
        QStringList parts;
        for (const QString& p : {month, year}) {
            if (!p.isEmpty())
                parts << p;
        }
        return parts.join(QLatin1Char('/'));
    }
    const int yy = ((y % 100) + 100) % 100;
    return QStringLiteral("%1/%2").arg(m, 2, 10, QLatin1Char('0')).arg(yy, 2, 10, QLatin1Char('0'));
}

QList<ItemFieldSpec> itemFieldSpecs(ItemKind kind) {
    switch (kind) {
        case ItemKind::creditCard:
            return {
                field("cardholder", {"Cardholder", "持卡人"},
                      {"Name as on card", "姓名 / 拼音 — 与卡面一致"}),
                field("number", {"Card number", "卡号"}, {"1234 5678 9012 3456", {}}, true,
                      M::lastFour),
                field("brand", {"Network", "卡组织"},
                      {"Visa / Master / UnionPay", "Visa / Master / 银联"}),
                field("issuer", {"Issuer", "发卡行"}, {"ICBC / CMB", "工商银行 / 招商银行"}),
                field("expiry_month", {"Expires", "有效期"}, {"MM/YY", {}}, true, M::none, false,
                      I::monthYear),
                field("cvv", {"CVV", {}}, {"3 digits", "3 位"}, true, M::full, true),
                field("pin", kPin, kPinPlaceholder, true, M::full, true),
            };
        case ItemKind::identity:
            return {
                field("last_name", kLastName, kDoe),
                field("first_name", kFirstName, kJohn),
                field("email", {"Email", "邮箱"}, {"name@example.com", {}}),
                field("phone", {"Phone", "电话"}, {"+1 415 555 0100", "+86 138 0000 0000"}, true),
            };
        case ItemKind::wifi:
            return {field("ssid", {"SSID", {}}, {"e.g. HomeWiFi-5G", "如:HomeWiFi-5G"}, false,
                          M::none, false, I::text, BiText{"Network name", "网络名称"})};
        case ItemKind::apiToken:
            return {
                field("service", {"Service", "服务"}, {"aws / github / stripe", {}}),
                field(
                    "key_id", {"Key ID", {}}, {"AKIA… / pk_live_…", {}}, true, M::none, false,
                    I::text,
                    BiText{"Public half paired with the token: Access Key ID / client_id / "
                           "publishable key",
                           "与 Token 配对的公开半边:Access Key ID / client_id / publishable key"}),
                field("token", {"Token", {}}, {"sk-... / ghp_... / xoxb-...", {}}, true,
                      M::firstAndLast, true, I::text,
                      BiText{"Usually sk-... or ghp_...", "常见为 sk-... / ghp_... 等"}),
                field("endpoint", {"Endpoint", "接口地址"}, {"https://api.example.com/v1", {}}),
                field("scopes", {"Scopes", "权限范围"},
                      {"read, write (comma separated)", "read, write(逗号分隔)"}, true),
                dateField("expires_at", {"Expires on", "到期日"}),
            };
        case ItemKind::database:
            return {
                field("host", kHost, {"db.example.com / 10.0.0.5", {}}, true),
                field("port", kPort, {"3306 / 5432 / 6379", {}}, true),
                field("database", {"Database name", "数据库名"}, {"production", {}}),
            };
        case ItemKind::server:
            return {
                field("host", kHost, {"server.example.com / 10.0.0.10", {}}, true),
                field("port", kPort, {"22 / 3389", {}}, true),
                field("protocol", {"Protocol", "协议"}, {"ssh / rdp / telnet", {}}),
            };
        case ItemKind::sshKey:
            return {
                field("private_key", {"Private key", "私钥"},
                      {"-----BEGIN OPENSSH PRIVATE KEY-----", {}}, true, M::full, false,
                      I::multiline,
                      BiText{"Leave empty to generate an Ed25519 key on save; the public key and "
                             "fingerprint are derived automatically",
                             "留空将在保存时自动生成一把 Ed25519 密钥,公钥与指纹随之派生"}),
                field("passphrase", {"Passphrase", "私钥口令"},
                      {"Only needed for encrypted keys", "仅加密私钥需要"}, true, M::full, true),
            };
        case ItemKind::softwareLicense:
            return {
                field("product", {"Product", "产品名称"}, {"Adobe Photoshop 2026", {}}),
                field("license_key", {"License key", "许可证密钥"}, {"XXXX-XXXX-XXXX-XXXX", {}},
                      true, M::full, true),
                field("publisher", {"Publisher", "发行方"}, {"Adobe / Microsoft / JetBrains", {}}),
                dateField("expires_at", kExpiry),
            };
        case ItemKind::bankAccount:
            return {
                field("bank", {"Bank name", "银行名称"},
                      {"Chase / Bank of America", "招商银行 / 中国工商银行"}),
                field("account_number", {"Account number", "账号"}, {"6217 0000 0000 0000", {}},
                      true, M::lastFour),
                field("account_type", {"Account type", "账户类型"},
                      {"Checking / Savings / Credit", "储蓄 / 支票 / 信用"}),
                field("routing_or_swift", {"Routing / SWIFT", "路由号 / SWIFT"},
                      {"SWIFT / Routing", {}}, true),
                field("iban", {"IBAN", {}}, {"IBAN", {}}, true, M::lastFour),
                field("pin", kPin, kPinPlaceholder, true, M::full, true),
                field("online_username", {"Online banking username", "网银用户名"},
                      {"Online banking login", "网银登录名"}),
                field("online_password", {"Online banking password", "网银密码"},
                      {"Online banking password", "网银登录密码"}, true, M::full, true),
                dateField("expires_at", kExpiry),
            };
        case ItemKind::passport:
            return {
                field("last_name", kLastName, kDoe),
                field("first_name", kFirstName, kJohn),
                field("number", {"Passport number", "护照号"}, {"E12345678", {}}, true,
                      M::lastFour),
                field("country", kCountry, {"USA", "CHN"}),
                dateField("issued_at", kIssued),
                dateField("expires_at", kExpiry),
                dateField("date_of_birth", {"Date of birth", "出生日期"}),
            };
        case ItemKind::driverLicense:
            return {
                field("holder_name", {"Full name", "姓名"}, {"Your name", "本人姓名"}),
                field("number", {"License number", "驾照号码"}, {"D1234567", "110101199001011234"},
                      true, M::lastFour),
                field("class", {"License class", "准驾车型"}, {"C / B / A", "C1 / C2 / A1"}),
                field("country", kCountry, {"Issuing country / region", "签发国家 / 地区"}),
                dateField("issued_at", kIssued),
                dateField("expires_at", kExpiry),
            };
        case ItemKind::emailAccount:
            return {
                field("imap_host", {"IMAP host", "IMAP 主机"}, {"imap.example.com", {}}, true),
                field("imap_port", {"IMAP port", "IMAP 端口"}, {"993", {}}, true),
                field("smtp_host", {"SMTP host", "SMTP 主机"}, {"smtp.example.com", {}}, true),
                field("smtp_port", {"SMTP port", "SMTP 端口"}, {"465 / 587", {}}, true),
            };
        case ItemKind::membership:
            return {
                field("organization", {"Organization", "组织"},
                      {"Costco / Sam's Club", "山姆会员商店 / 京东 PLUS"}),
                field("membership_number", kMemberId, {"Membership number", "会员卡号"}, true,
                      M::lastFour),
                field("tier", kTier, {"Diamond / Gold", "钻石 / 金卡"}),
                dateField("joined_at", {"Member since", "加入日期"}),
                dateField("expires_at", kExpiry),
            };
        case ItemKind::rewardProgram:
            return {
                field("program", {"Program", "项目名称"},
                      {"Air China PhoenixMiles / Marriott Bonvoy", "国航凤凰知音 / 万豪旅享家"}),
                field("member_number", kMemberId, {"Frequent-flyer number", "常旅客号"}, true,
                      M::lastFour),
                field("tier", kTier, {"Silver / Gold / Platinum", "银 / 金 / 白金"}),
                field("points", {"Points", "积分"}, {"0", {}}, true),
            };
        case ItemKind::login:
        case ItemKind::password:
        case ItemKind::secureNote:
        case ItemKind::customItem:
        case ItemKind::project:
            break;
    }
    return {};
}

QStringList itemFieldStorageKeys(ItemKind kind) {
    QStringList keys;
    for (const auto& spec : itemFieldSpecs(kind)) {
        if (spec.input == I::monthYear)
            keys << QStringLiteral("expiry_month") << QStringLiteral("expiry_year");
        else
            keys << spec.key;
    }
    return keys;
}

QList<ItemFieldView> itemFieldViews(const QWidget* ctx, const VaultItem& item) {
    const AppLocalizations& l10n = AppLocalizations::of(ctx);
    QList<ItemFieldView> views;
    QSet<QString> covered;
    for (const auto& spec : itemFieldSpecs(item.kind)) {
        if (spec.input == I::monthYear)
            covered << QStringLiteral("expiry_month") << QStringLiteral("expiry_year");
        else
            covered << spec.key;
        const QString value = displayValue(ctx, item, spec);
        if (value.trimmed().isEmpty())
            continue;
        views.append({spec.key, spec.label.in(l10n), value, spec.monospace, spec.mask});
    }
    const bool expiryCovered = covered.contains(QStringLiteral("expiry_month"));
    for (const auto& [key, value] : displayExtraEntries(item)) {
        if (covered.contains(key))
            continue;
        if (key == QLatin1String("expiry") && expiryCovered)
            continue;
        if (value.trimmed().isEmpty())
            continue;
        views.append({key, humanizeFieldKey(l10n, item.kind, key), value, monospaceExtraKey(key),
                      maskForFieldKey(key)});
    }
    return views;
}

QString itemUsernameLabel(const AppLocalizations& l10n, ItemKind kind) {
    if (kind == ItemKind::emailAccount)
        return l10n.pick(QStringLiteral("Email address"), QStringLiteral("邮箱地址"));
    return l10n.pick(QStringLiteral("Username"), QStringLiteral("用户名"));
}

QString itemPasswordLabel(const AppLocalizations& l10n, ItemKind kind) {
    switch (kind) {
        case ItemKind::database:
        case ItemKind::server:
            return l10n.pick(QStringLiteral("Login password"), QStringLiteral("登录密码"));
        case ItemKind::emailAccount:
            return l10n.pick(QStringLiteral("Email password"), QStringLiteral("邮箱密码"));
        case ItemKind::wifi:
            return l10n.pick(QStringLiteral("Wi-Fi password"), QStringLiteral("Wi-Fi 密码"));
        default:
            return l10n.pick(QStringLiteral("Password"), QStringLiteral("密码"));
    }
}

}  // namespace tessaro::ui
