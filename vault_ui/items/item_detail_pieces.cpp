/*
 * Turns the stored data of a vault item into the texts, badges and masks that its views show. The
 * functions are independent of each other and leave the item unchanged; each returns a fresh
 * value. Tags and extra fields are told apart by plain string prefixes and keys, compared exactly,
 * so a spelling that differs in case falls through to the general treatment.
 */
#include "vault_ui/items/item_detail_pieces.h"

#include <QHash>
#include <algorithm>

#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {
// The colon is part of the prefix, so cutting off the prefix's length leaves just the name.
const QString kProjectPrefix = QStringLiteral("project:");
const QString kEnvPrefix = QStringLiteral("env:");
}  // namespace

// Keeps tag order. On an item titled "Shop", the tags "project:Shop", "project:web", "env:prod"
// and "work" give "web" with a folder icon, then "prod" and "work" without an icon; the first is
// dropped because it repeats the title. A prefix with nothing after it gives no badge.
QList<TagBadge> detailTagBadges(const VaultItem& item) {
    QList<TagBadge> badges;
    for (const QString& tag : item.tags) {
        if (tag.startsWith(kProjectPrefix)) {
            const QString rest = tag.mid(kProjectPrefix.size());
            if (!rest.isEmpty() && rest != item.title)
                badges.append({VeltoIcons::folder, rest});
        } else if (tag.startsWith(kEnvPrefix)) {
            const QString rest = tag.mid(kEnvPrefix.size());
            if (!rest.isEmpty())
                badges.append({std::nullopt, rest});
        } else {
            badges.append({std::nullopt, tag});
        }
    }
    return badges;
}

// Names the first project and counts the others: projects a, b and c give "a +2", one gives just
// its name. Names equal to the title are skipped as in detailTagBadges, and nullopt means none is
// left.
std::optional<QString> listProjectLabel(const VaultItem& item) {
    QStringList names;
    for (const QString& tag : item.tags) {
        if (!tag.startsWith(kProjectPrefix))
            continue;
        const QString rest = tag.mid(kProjectPrefix.size());
        if (!rest.isEmpty() && rest != item.title)
            names << rest;
    }
    if (names.isEmpty())
        return std::nullopt;
    if (names.size() == 1)
        return names.first();
    return names.first() + QStringLiteral(" +") + QString::number(names.size() - 1);
}

QList<CustomField> sortedCustomFields(const VaultItem& item) {
    QList<CustomField> fields = item.customFields;
    // Sorts a copy. The stable sort keeps fields with equal order in their stored sequence: orders
    // 2, 0, 0 become the two zeros as they stood, then 2.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const CustomField& a, const CustomField& b) { return a.order < b.order; });
    return fields;
}

// Decides by key alone, whatever the item's kind. A key missing from the table gets none, so a new
// field that must be hidden needs an entry here.
SecureFieldMask maskForFieldKey(const QString& key) {
    static const QHash<QString, SecureFieldMask> masks = {
        {"cvv", SecureFieldMask::full},
        {"pin", SecureFieldMask::full},
        {"license_key", SecureFieldMask::full},
        {"private_key", SecureFieldMask::full},
        {"passphrase", SecureFieldMask::full},
        {"number", SecureFieldMask::lastFour},
        {"account_number", SecureFieldMask::lastFour},
        {"routing_number", SecureFieldMask::lastFour},
        {"iban", SecureFieldMask::lastFour},
        {"id_number", SecureFieldMask::lastFour},
        {"member_id", SecureFieldMask::lastFour},
        {"token", SecureFieldMask::firstAndLast},
    };
    return masks.value(key, SecureFieldMask::none);
}

QString humanizeFieldKey(const AppLocalizations& l10n, ItemKind kind, const QString& key) {
    // The one key whose label depends on the kind, so it is handled before the table, which has no
    // entry for it.
    if (key == QLatin1String("number")) {
        switch (kind) {
            case ItemKind::creditCard:
                return l10n.pick(QStringLiteral("Card number"), QStringLiteral("卡号"));
            case ItemKind::passport:
                return l10n.pick(QStringLiteral("Passport number"), QStringLiteral("护照号"));
            case ItemKind::driverLicense:
                return l10n.pick(QStringLiteral("License number"), QStringLiteral("驾照号码"));
            default:
                return l10n.pick(QStringLiteral("Number"), QStringLiteral("号码"));
        }
    }
    // Also holds a label for "expiry", the key that displayExtraEntries puts in place of the
    // separate month and year.
    static const QHash<QString, BiText> labels = {
        {"cardholder", {"Cardholder", "持卡人"}},
        {"brand", {"Network", "卡组织"}},
        {"issuer", {"Issuer", "发卡行"}},
        {"expiry", {"Expires", "有效期"}},
        {"expiry_month", {"Expiry month", "到期月"}},
        {"expiry_year", {"Expiry year", "到期年"}},
        {"cvv", {"CVV", {}}},
        {"pin", {"PIN", {}}},
        {"first_name", {"First name", "名"}},
        {"last_name", {"Last name", "姓"}},
        {"full_name", {"Full name", "姓名"}},
        {"email", {"Email", "邮箱"}},
        {"phone", {"Phone", "电话"}},
        {"country", {"Country", "签发国"}},
        {"state", {"State / region", "签发地"}},
        {"class", {"License class", "准驾车型"}},
        {"date_of_issue", {"Date of issue", "签发日期"}},
        {"date_of_expiry", {"Date of expiry", "到期日期"}},
        {"name", {"Name", "姓名"}},
        {"id_number", {"ID number", "证件号"}},
        {"issued_by", {"Issued by", "签发机关"}},
        {"expires_at", {"Expires at", "失效日期"}},
        {"host", {"Host", "主机"}},
        {"port", {"Port", "端口"}},
        {"database", {"Database", "数据库"}},
        {"protocol", {"Protocol", "协议"}},
        {"ssid", {"SSID", {}}},
        {"security", {"Security", "加密"}},
        {"private_key", {"Private key", "私钥"}},
        {"passphrase", {"Passphrase", "私钥口令"}},
        {"public_key", {"Public key", "公钥"}},
        {"fingerprint", {"Fingerprint", "指纹"}},
        {"key_type", {"Key type", "密钥类型"}},
        {"token", {"Token", {}}},
        {"endpoint", {"Endpoint", "端点"}},
        {"key_id", {"Key ID", {}}},
        {"scopes", {"Scopes", "权限范围"}},
        {"product", {"Product", "产品"}},
        {"publisher", {"Publisher", "发行方"}},
        {"license_key", {"License key", "激活码"}},
        {"version", {"Version", "版本"}},
        {"bank_name", {"Bank", "银行"}},
        {"bank", {"Bank branch", "开户行"}},
        {"account_holder", {"Account holder", "账户持有人"}},
        {"account_number", {"Account number", "账号"}},
        {"account_type", {"Account type", "账户类型"}},
        {"iban", {"IBAN", {}}},
        {"swift", {"SWIFT / BIC", {}}},
        {"routing_number", {"Routing number", "路由号"}},
        {"imap_host", {"IMAP server", "IMAP 服务器"}},
        {"smtp_host", {"SMTP server", "SMTP 服务器"}},
        {"routing_or_swift", {"Routing / SWIFT", "路由号 / SWIFT"}},
        {"online_username", {"Online banking username", "网银用户名"}},
        {"online_password", {"Online banking password", "网银密码"}},
        {"holder_name", {"Name", "姓名"}},
        {"issued_at", {"Date of issue", "签发日期"}},
        {"date_of_birth", {"Date of birth", "出生日期"}},
        {"organization", {"Organization", "组织"}},
        {"membership_number", {"Member ID", "会员号"}},
        {"member_number", {"Member ID", "会员号"}},
        {"tier", {"Tier", "等级"}},
        {"joined_at", {"Member since", "加入日期"}},
        {"program", {"Program", "项目名称"}},
        {"points", {"Points", "积分"}},
        {"service", {"Service", "服务"}},
        {"db_type", {"Type", "类型"}},
    };
    const auto it = labels.constFind(key);
    // An unknown key is shown as it is stored, so the row still has a label.
    return it == labels.constEnd() ? key : it->in(l10n);
}

// Joins expiry month and year into one entry and passes the rest through in order. Keys
// cardholder, expiry_month, number, expiry_year come out as cardholder, expiry, number.
QList<std::pair<QString, QString>> displayExtraEntries(const VaultItem& item) {
    const QString monthKey = QStringLiteral("expiry_month");
    const QString yearKey = QStringLiteral("expiry_year");
    // A missing key, a missing value and a blank one all end up as an empty string here.
    const QString month = item.extra.value(monthKey).value_or(QString()).trimmed();
    const QString year = item.extra.value(yearKey).value_or(QString()).trimmed();
    QList<std::pair<QString, QString>> entries;
    // With neither part filled in there is nothing to join, so the entries are returned unchanged,
    // including blank month or year entries.
    if (month.isEmpty() && year.isEmpty()) {
        for (const auto& e : item.extra)
            entries.append(e);
        return entries;
    }
    bool placed = false;
    for (const auto& e : item.extra) {
        if (e.first == monthKey || e.first == yearKey) {
            // The joined entry takes the place of whichever part comes first; the flag stops the
            // second part from adding it again. One filled part is enough to get here, and the
            // other is then passed on empty.
            if (!placed)
                entries.append({QStringLiteral("expiry"), expiryDisplayText(month, year)});
            placed = true;
            continue;
        }
        entries.append(e);
    }
    return entries;
}

QStringList detailMetaLines(const QWidget* ctx, const VaultItem& item) {
    const AppLocalizations& l10n = AppLocalizations::of(ctx);
    const auto line = [](const QString& name, const QString& value) {
        return name + QStringLiteral(":  ") + value;
    };
    // The order of this list is the order of the lines under the item. Only the last use can be
    // absent, and then a fixed text replaces the time.
    return {
        line(l10n.pick(QStringLiteral("Last modified"), QStringLiteral("上次修改时间")),
             formatInstant(ctx, item.updatedAt)),
        line(l10n.pick(QStringLiteral("Last used"), QStringLiteral("上次使用时间")),
             item.lastUsedAt ? formatInstant(ctx, *item.lastUsedAt)
                             : l10n.pick(QStringLiteral("Never used"), QStringLiteral("尚未使用"))),
        line(l10n.pick(QStringLiteral("Created"), QStringLiteral("创建时间")),
             formatInstant(ctx, item.createdAt)),
    };
}

}  // namespace tessaro::ui
