/*
 * Keeps the fixed facts about item kinds in one static table and answers the small questions
 * screens ask about a kind. The accessors go through itemKindInfo, which uses the enum value as a
 * row index and falls back to the custom item's row. The menu order is a separate list that
 * doesn't affect the lookup.
 */
#include "vault_ui/utils/item_kinds.h"

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

const QList<ItemKindInfo>& itemKindTable() {
    using K = ItemKind;
    using I = VeltoIcons;
    static const QList<ItemKindInfo> table = {
        {K::login, "login", I::login, "Login", "登录信息", "Site sign-in", "网站账号与密码", true,
         true, ""},
        {K::password, "password", I::password, "Password", "密码", "Single password",
         "仅记录单个密码", false, true, ""},
        {K::secureNote, "note", I::note, "Secure note", "安全备注", "Encrypted plain text",
         "加密的纯文本", false, false, "notes"},
        {K::creditCard, "card", I::card, "Credit card", "信用卡", "Number and CVV",
         "银行卡号与 CVV", false, false, "number"},
        {K::identity, "identity", I::identity, "Identity", "身份标识", "ID numbers",
         "身份证 / 社保号码", false, false, ""},
        {K::wifi, "wifi", I::wifi, "Wi-Fi router", "无线路由器", "SSID and key", "SSID 与密钥",
         false, true, ""},
        {K::apiToken, "api_token", I::qr, "API token", "API Token", "API keys and tokens",
         "API Key / Token", false, false, "token"},
        {K::database, "database", I::database, "Database", "数据库", "Connection info",
         "连接串与凭据", true, true, ""},
        {K::server, "server", I::server, "Server", "服务器", "SSH / database host",
         "SSH / 数据库主机", true, true, ""},
        {K::sshKey, "ssh_key", I::sshKey, "SSH Key", "SSH 密钥", "SSH & Git keys",
         "登录与 Git 签名", false, false, "private_key"},
        {K::softwareLicense, "license", I::license, "Software license", "软件许可",
         "Keys & serials", "激活码与序列号", false, false, "license_key"},
        {K::bankAccount, "bank", I::bank, "Bank account", "银行账户", "Account & bank",
         "账号与开户行信息", false, false, "account_number"},
        {K::passport, "passport", I::passport, "Passport", "护照", "Passport details",
         "证件号与签发信息", false, false, "number"},
        {K::driverLicense, "driver", I::driver, "Driver license", "驾驶执照", "Driver license info",
         "驾驶证信息", false, false, "number"},
        {K::emailAccount, "mail", I::mail, "Email account", "电子邮件账户", "IMAP / SMTP",
         "IMAP / SMTP 凭据", true, true, ""},
        {K::membership, "membership", I::membership, "Membership", "会员信息", "Member cards",
         "会员卡与编号", false, false, "membership_number"},
        {K::rewardProgram, "reward", I::reward, "Reward program", "奖励活动", "Points and miles",
         "积分与里程账户", false, false, "member_number"},
        {K::customItem, "custom_item", I::tag, "Custom item", "自定义条目", "Custom fields",
         "自定义字段集合", false, false, ""},
        {K::project, "project", I::folder, "Dev project", "开发项目", "Secrets per env",
         "密钥与测试账号", false, false, ""},
    };
    return table;
}

const ItemKindInfo& itemKindInfo(ItemKind kind) {
    const auto& table = itemKindTable();
    // With 19 rows, a value of 19 fails the range test. Comparing the row's own kind also keeps a
    // misplaced row from being shown as another kind.
    const auto index = static_cast<qsizetype>(kind);
    // The table follows the enum; any value outside it reads as a custom item.
    if (index >= 0 && index < table.size() && table[index].kind == kind)
        return table[index];
    // This index is not checked, so the customItem row has to sit at its enum position.
    return table[static_cast<qsizetype>(ItemKind::customItem)];
}

// Written out by hand because it differs from the enum: bankAccount is the twelfth row of the
// table but fifth here. A new kind must be added to this list as well, as nothing compares the
// two.
const QList<ItemKind>& itemKindsInMenuOrder() {
    static const QList<ItemKind> kinds = {
        ItemKind::login,         ItemKind::password,        ItemKind::secureNote,
        ItemKind::creditCard,    ItemKind::bankAccount,     ItemKind::identity,
        ItemKind::membership,    ItemKind::rewardProgram,   ItemKind::project,
        ItemKind::server,        ItemKind::sshKey,          ItemKind::database,
        ItemKind::wifi,          ItemKind::softwareLicense, ItemKind::passport,
        ItemKind::driverLicense, ItemKind::emailAccount,    ItemKind::apiToken,
        ItemKind::customItem};
    return kinds;
}

// The key can differ from the enumerator's name: secureNote gives "note" and driverLicense gives
// "driver". The keys are plain ASCII, so Latin-1 decoding is enough, while the Chinese texts need
// UTF-8.
QString categoryKeyOf(ItemKind kind) {
    return QString::fromLatin1(itemKindInfo(kind).categoryKey);
}

VeltoIcons itemKindIcon(ItemKind kind) {
    return itemKindInfo(kind).icon;
}

QString itemKindDescription(const AppLocalizations& l10n, ItemKind kind) {
    const ItemKindInfo& info = itemKindInfo(kind);
    return l10n.pick(QString::fromUtf8(info.descriptionEn), QString::fromUtf8(info.descriptionZh));
}

bool itemShowsUsername(ItemKind kind) {
    return itemKindInfo(kind).username;
}

bool itemShowsPassword(ItemKind kind) {
    return itemKindInfo(kind).password;
}

}  // namespace tessaro::ui
