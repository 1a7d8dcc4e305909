#include "vault_ui/editor/item_field_specs.h"

#include <QHash>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

QString Bilingual::in(const AppLocalizations& l10n) const {
    return l10n.pick(en, zh.isEmpty() ? en : zh);
}

namespace {

using In = ItemFieldInput;
using M = FieldMask;

ItemFieldSpec text(QString key, Bilingual label, Bilingual placeholder, bool mono = false,
                   M mask = M::none, bool secret = false, Bilingual hint = {}) {
    return ItemFieldSpec{
        std::move(key), std::move(label), std::move(placeholder), std::move(hint), mono, mask,
        secret,         In::text};
}

ItemFieldSpec date(QString key, Bilingual label) {
    return ItemFieldSpec{std::move(key), std::move(label), {"YYYY-MM-DD", {}}, {}, false, M::none,
                         false,          In::date};
}

const Bilingual kExpiryOfDate{"Date of expiry", "到期日期"};
const Bilingual kPin{"6-digit PIN", "取款密码 6 位"};

QHash<ItemKind, QList<ItemFieldSpec>> buildTable() {
    QHash<ItemKind, QList<ItemFieldSpec>> t;
    t[ItemKind::creditCard] = {
        text("cardholder", {"Cardholder", "持卡人"},
             {"Name as on card", "姓名 / 拼音 — 与卡面一致"}),
        text("number", {"Card number", "卡号"}, {"1234 5678 9012 3456", {}}, true, M::lastFour),
        text("brand", {"Network", "卡组织"}, {"Visa / Master / UnionPay", "Visa / Master / 银联"}),
        text("issuer", {"Issuer", "发卡行"}, {"ICBC / CMB", "工商银行 / 招商银行"}),
        ItemFieldSpec{"expiry_month",
                      {"Expires", "有效期"},
                      {"MM/YY", {}},
                      {},
                      true,
                      M::none,
                      false,
                      In::monthYear},
        text("cvv", {"CVV", {}}, {"3 digits", "3 位"}, true, M::full, true),
        text("pin", {"PIN", {}}, kPin, true, M::full, true),
    };
    t[ItemKind::identity] = {
        text("last_name", {"Last name", "姓"}, {"Doe", "李"}),
        text("first_name", {"First name", "名"}, {"John", "雷"}),
        text("email", {"Email", "邮箱"}, {"name@example.com", {}}),
        text("phone", {"Phone", "电话"}, {"+1 415 555 0100", "+86 138 0000 0000"}, true),
    };
    t[ItemKind::wifi] = {
        text("ssid", {"SSID", {}}, {"e.g. HomeWiFi-5G", "如:HomeWiFi-5G"}, false, M::none, false,
             {"Network name", "网络名称"}),
    };
    t[ItemKind::apiToken] = {
        text("service", {"Service", "服务"}, {"aws / github / stripe", {}}),
        text("key_id", {"Key ID", {}}, {"AKIA… / pk_live_…", {}}, true, M::none, false,
             {"Public half paired with the token: Access Key ID / client_id / publishable key",
              "与 Token 配对的公开半边:Access Key ID / client_id / publishable key"}),
        text("token", {"Token", {}}, {"sk-... / ghp_... / xoxb-...", {}}, true, M::firstAndLast,
             true, {"Usually sk-... or ghp_...", "常见为 sk-... / ghp_... 等"}),
        text("endpoint", {"Endpoint", "接口地址"}, {"https://api.example.com/v1", {}}),
        text("scopes", {"Scopes", "权限范围"},
             {"read, write (comma separated)", "read, write(逗号分隔)"}, true),
        date("expires_at", {"Expires on", "到期日"}),
    };
    t[ItemKind::database] = {
        text("host", {"Host", "主机"}, {"db.example.com / 10.0.0.5", {}}, true),
        text("port", {"Port", "端口"}, {"3306 / 5432 / 6379", {}}, true),
        text("database", {"Database name", "数据库名"}, {"production", {}}),
    };
    t[ItemKind::server] = {
        text("host", {"Host", "主机"}, {"server.example.com / 10.0.0.10", {}}, true),
        text("port", {"Port", "端口"}, {"22 / 3389", {}}, true),
        text("protocol", {"Protocol", "协议"}, {"ssh / rdp / telnet", {}}),
    };
    t[ItemKind::sshKey] = {
        ItemFieldSpec{"private_key",
                      {"Private key", "私钥"},
                      {"-----BEGIN OPENSSH PRIVATE KEY-----", {}},
                      {"Leave empty to generate an Ed25519 key on save; the public key and "
                       "fingerprint are derived automatically",
                       "留空将在保存时自动生成一把 Ed25519 密钥,公钥与指纹随之派生"},
                      true,
                      M::full,
                      false,
                      In::multiline},
        text("passphrase", {"Passphrase", "私钥口令"},
             {"Only needed for encrypted keys", "仅加密私钥需要"}, true, M::full, true),
    };
    t[ItemKind::softwareLicense] = {
        text("product", {"Product", "产品名称"}, {"Adobe Photoshop 2026", {}}),
        text("license_key", {"License key", "许可证密钥"}, {"XXXX-XXXX-XXXX-XXXX", {}}, true,
             M::full, true),
        text("publisher", {"Publisher", "发行方"}, {"Adobe / Microsoft / JetBrains", {}}),
        date("expires_at", kExpiryOfDate),
    };
    t[ItemKind::bankAccount] = {
        text("bank", {"Bank name", "银行名称"},
             {"Chase / Bank of America", "招商银行 / 中国工商银行"}),
        text("account_number", {"Account number", "账号"}, {"6217 0000 0000 0000", {}}, true,
             M::lastFour),
        text("account_type", {"Account type", "账户类型"},
             {"Checking / Savings / Credit", "储蓄 / 支票 / 信用"}),
        text("routing_or_swift", {"Routing / SWIFT", "路由号 / SWIFT"}, {"SWIFT / Routing", {}},
             true),
        text("iban", {"IBAN", {}}, {"IBAN", {}}, true, M::lastFour),
        text("pin", {"PIN", {}}, kPin, true, M::full, true),
        text("online_username", {"Online banking username", "网银用户名"},
             {"Online banking login", "网银登录名"}),
        text("online_password", {"Online banking password", "网银密码"},
             {"Online banking password", "网银登录密码"}, true, M::full, true),
        date("expires_at", kExpiryOfDate),
    };
    t[ItemKind::passport] = {
        text("last_name", {"Last name", "姓"}, {"Doe", "李"}),
        text("first_name", {"First name", "名"}, {"John", "雷"}),
        text("number", {"Passport number", "护照号"}, {"E12345678", {}}, true, M::lastFour),
        text("country", {"Country", "签发国"}, {"USA", "CHN"}),
        date("issued_at", {"Date of issue", "签发日期"}),
        date("expires_at", kExpiryOfDate),
        date("date_of_birth", {"Date of birth", "出生日期"}),
    };
    t[ItemKind::driverLicense] = {
        text("holder_name", {"Full name", "姓名"}, {"Your name", "本人姓名"}),
        text("number", {"License number", "驾照号码"}, {"D1234567", "110101199001011234"}, true,
             M::lastFour),
        text("class", {"License class", "准驾车型"}, {"C / B / A", "C1 / C2 / A1"}),
        text("country", {"Country", "签发国"}, {"Issuing country / region", "签发国家 / 地区"}),
        date("issued_at", {"Date of issue", "签发日期"}),
        date("expires_at", kExpiryOfDate),
    };
    t[ItemKind::emailAccount] = {
        text("imap_host", {"IMAP host", "IMAP 主机"}, {"imap.example.com", {}}, true),
        text("imap_port", {"IMAP port", "IMAP 端口"}, {"993", {}}, true),
        text("smtp_host", {"SMTP host", "SMTP 主机"}, {"smtp.example.com", {}}, true),
        text("smtp_port", {"SMTP port", "SMTP 端口"}, {"465 / 587", {}}, true),
    };
    t[ItemKind::membership] = {
        text("organization", {"Organization", "组织"},
             {"Costco / Sam's Club", "山姆会员商店 / 京东 PLUS"}),
        text("membership_number", {"Member ID", "会员号"}, {"Membership number", "会员卡号"}, true,
             M::lastFour),
        text("tier", {"Tier", "等级"}, {"Diamond / Gold", "钻石 / 金卡"}),
        date("joined_at", {"Member since", "加入日期"}),
        date("expires_at", kExpiryOfDate),
    };
    t[ItemKind::rewardProgram] = {
        text("program", {"Program", "项目名称"},
             {"Air China PhoenixMiles / Marriott Bonvoy", "国航凤凰知音 / 万豪旅享家"}),
        text("member_number", {"Member ID", "会员号"}, {"Frequent-flyer number", "常旅客号"}, true,
             M::lastFour),
        text("tier", {"Tier", "等级"}, {"Silver / Gold / Platinum", "银 / 金 / 白金"}),
        text("points", {"Points", "积分"}, {"0", {}}, true),
    };
    return t;
}

}  // namespace

const QList<ItemFieldSpec>& itemFieldSpecs(ItemKind kind) {
    static const QHash<ItemKind, QList<ItemFieldSpec>> table = buildTable();
    static const QList<ItemFieldSpec> none;
    const auto it = table.constFind(kind);
    return it == table.constEnd() ? none : *it;
}

QStringList itemFieldStorageKeys(ItemKind kind) {
    QStringList keys;
    for (const ItemFieldSpec& spec : itemFieldSpecs(kind)) {
        if (spec.input == ItemFieldInput::monthYear)
            keys << QStringLiteral("expiry_month") << QStringLiteral("expiry_year");
        else
            keys << spec.key;
    }
    return keys;
}

bool itemShowsPassword(ItemKind kind) {
    switch (kind) {
        case ItemKind::login:
        case ItemKind::password:
        case ItemKind::wifi:
        case ItemKind::database:
        case ItemKind::server:
        case ItemKind::emailAccount:
            return true;
        default:
            return false;
    }
}

bool itemShowsUsername(ItemKind kind) {
    return kind == ItemKind::login || kind == ItemKind::database || kind == ItemKind::server ||
           kind == ItemKind::emailAccount;
}

QString itemUsernameLabel(const AppLocalizations& l10n, ItemKind kind) {
    if (kind == ItemKind::emailAccount)
        return l10n.pick("Email address", "邮箱地址");
    return l10n.pick("Username", "用户名");
}

QString itemPasswordLabel(const AppLocalizations& l10n, ItemKind kind) {
    switch (kind) {
        case ItemKind::database:
        case ItemKind::server:
            return l10n.pick("Login password", "登录密码");
        case ItemKind::emailAccount:
            return l10n.pick("Email password", "邮箱密码");
        case ItemKind::wifi:
            return l10n.pick("Wi-Fi password", "Wi-Fi 密码");
        default:
            return l10n.pick("Password", "密码");
    }
}

}  // namespace tessaro::ui
