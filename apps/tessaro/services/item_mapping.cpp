/*
 * Converts vault items to and from the bridge's data types. On the way in, detailToItem() starts
 * from summaryToItem(), lets BodyReader spread the typed body over the item's own fields and its
 * string map `extra`, then sorts the custom fields. On the way out, itemToInput() rebuilds the
 * body with kindToBody() and appends the custom fields. Both directions meet in the key names of
 * `extra`, so a key spelled differently in BodyReader and kindToBody() loses its value on saving.
 * Reminders are written by a separate call, reminderToDto(), and are not part of the input built
 * here.
 */
#include "apps/tessaro/services/item_mapping.h"

#include <QStringList>
#include <array>
#include <limits>
#include <type_traits>

namespace tessaro::mapping {

namespace {

using namespace bridge;

using Text = std::optional<QString>;

// For custom items, text fields with these keys live in `extra` instead of the user's own field
// list: detailToItem() moves them there and userCustomFields() leaves them out. The array size
// must follow the list, since a name removed without lowering it would leave a null pointer that
// the lookup still reads.
constexpr std::array<const char*, 32> kReservedCustomItemKeys = {
    "bank_name",
    "account_holder",
    "account_number",
    "iban",
    "swift",
    "full_name",
    "number",
    "country",
    "date_of_issue",
    "date_of_expiry",
    "license_number",
    "state",
    "class",
    "expiry",
    "imap_host",
    "imap_port",
    "smtp_host",
    "smtp_port",
    "organization",
    "member_id",
    "member_since",
    "membership_no",
    "program_name",
    "reward_account",
    "tier",
    "program",
    "points",
    "passkey_credential_id",
    "passkey_private_key",
    "passkey_algorithm",
    "passkey_rp_id",
    "passkey_user_handle",
};

// Identity bodies have no notes of their own; the notes travel as this custom field so that
// what the editor offers for every kind is kept.
const QString kIdentityNotesKey = QStringLiteral("notes");
// The type is part of the match when reading: an identity field called "notes" with the type
// "text" stays an ordinary custom field.
const QString kIdentityNotesType = QStringLiteral("multiline");

struct KnownKey {
    // The key as it may be found on a stored custom field; `canonical` is the key it gets in
    // `extra`. Both point at string literals, so copies own nothing.
    const char* key;
    const char* canonical;
};

// The keys of a kind that read into `extra` from custom fields: canonical keys map to
// themselves, legacy keys to the canonical key they replaced.
QList<KnownKey> knownKeysOf(ItemKind kind) {
    switch (kind) {
        case ItemKind::bankAccount:
            return {{"bank", "bank"},
                    {"account_number", "account_number"},
                    {"account_type", "account_type"},
                    {"routing_or_swift", "routing_or_swift"},
                    {"iban", "iban"},
                    {"pin", "pin"},
                    {"online_username", "online_username"},
                    {"online_password", "online_password"},
                    {"expires_at", "expires_at"},
                    {"bank_name", "bank"},
                    {"swift", "routing_or_swift"}};
        // A legacy full name is not split: "Ann Lee" under full_name becomes the last_name as a
        // whole, and first_name is left alone.
        case ItemKind::passport:
            return {{"last_name", "last_name"},
                    {"first_name", "first_name"},
                    {"number", "number"},
                    {"country", "country"},
                    {"issued_at", "issued_at"},
                    {"expires_at", "expires_at"},
                    {"date_of_birth", "date_of_birth"},
                    {"full_name", "last_name"},
                    {"date_of_issue", "issued_at"},
                    {"date_of_expiry", "expires_at"}};
        case ItemKind::driverLicense:
            return {{"holder_name", "holder_name"},
                    {"number", "number"},
                    {"class", "class"},
                    {"country", "country"},
                    {"issued_at", "issued_at"},
                    {"expires_at", "expires_at"},
                    {"full_name", "holder_name"},
                    {"state", "country"},
                    {"expiry", "expires_at"}};
        case ItemKind::membership:
            return {{"organization", "organization"},
                    {"membership_number", "membership_number"},
                    {"tier", "tier"},
                    {"joined_at", "joined_at"},
                    {"expires_at", "expires_at"},
                    {"membership_no", "membership_number"},
                    {"expiry", "expires_at"}};
        case ItemKind::rewardProgram:
            return {{"program", "program"},
                    {"member_number", "member_number"},
                    {"tier", "tier"},
                    {"points", "points"},
                    {"membership_no", "member_number"}};
        // Kinds without a table keep their text fields as the user's custom fields. Custom items
        // are sorted by the reserved key list instead.
        default:
            return {};
    }
}

// The match is exact and case-sensitive, so "IBAN" is not taken for "iban". An empty result tells
// detailToItem() to leave the field among the custom fields.
std::optional<QString> canonicalKeyOf(ItemKind kind, const QString& key) {
    for (const KnownKey& k : knownKeysOf(kind)) {
        if (key == QLatin1String(k.key))
            return QString::fromLatin1(k.canonical);
    }
    return std::nullopt;
}

// ---- reading a body into the item

struct BodyReader {
    // A reference, so the methods can be const and still fill the item. The item must outlive the
    // reader, which holds here because detailToItem() uses it only within one visit() call.
    VaultItem& item;

    // An absent value adds no key, while a present but empty one is stored as an empty string.
    // kindToBody() can therefore give back the same difference.
    void set(const char* key, const Text& v) const {
        if (v)
            item.extra.insert(QString::fromLatin1(key), *v);
    }
    // For fields the body type requires: the key is there even when the text is empty.
    void always(const char* key, const QString& v) const {
        item.extra.insert(QString::fromLatin1(key), v);
    }
    // For required fields where empty means not filled in. Leaving out the key loses nothing,
    // since kindToBody() reads a missing one back as an empty string.
    void nonEmpty(const char* key, const QString& v) const {
        if (!v.isEmpty())
            always(key, v);
    }
    template <class N>
    void number(const char* key, const std::optional<N>& v) const {
        // Numbers are kept as plain decimal text without padding, so month 7 becomes "7".
        // numberOf() parses them again on the way out.
        if (v)
            always(key, QString::number(*v));
    }

    void operator()(const ItemBodyDto_Login& b) const {
        item.username = b.username;
        item.password = b.password;
        item.totp = b.totp;
        for (const auto& u : b.urls)
            item.urls.push_back(u.url);
        item.notes = b.notes;
    }
    void operator()(const ItemBodyDto_Password& b) const {
        item.password = b.password;
        item.notes = b.notes;
    }
    // A secure note has no separate content field in the item; its text is the item's notes, and
    // kindToBody() takes it from there.
    void operator()(const ItemBodyDto_SecureNote& b) const { item.notes = b.content; }
    void operator()(const ItemBodyDto_CreditCard& b) const {
        item.notes = b.notes;
        set("cardholder", b.cardholder);
        always("number", b.number);
        number("expiry_month", b.expiryMonth);
        number("expiry_year", b.expiryYear);
        set("cvv", b.cvv);
        set("brand", b.brand);
        set("issuer", b.issuer);
        set("pin", b.pin);
    }
    void operator()(const ItemBodyDto_Identity& b) const {
        set("last_name", b.lastName);
        set("first_name", b.firstName);
        set("email", b.email);
        set("phone", b.phone);
    }
    void operator()(const ItemBodyDto_Wifi& b) const {
        item.password = b.password;
        item.notes = b.notes;
        always("ssid", b.ssid);
    }
    void operator()(const ItemBodyDto_ApiToken& b) const {
        item.notes = b.notes;
        set("service", b.service);
        set("key_id", b.keyId);
        always("token", b.token);
        set("endpoint", b.endpoint);
        // The list becomes one editable line: "read" and "write" are stored as "read, write".
        // kindToBody() splits it at the commas and trims each part.
        if (!b.scopes.isEmpty())
            always("scopes", QStringList(b.scopes).join(QStringLiteral(", ")));
        set("expires_at", b.expiresAt);
    }
    void operator()(const ItemBodyDto_Database& b) const {
        item.username = b.username;
        item.password = b.password;
        item.notes = b.notes;
        always("host", b.host);
        number("port", b.port);
        set("database", b.database);
    }
    void operator()(const ItemBodyDto_Server& b) const {
        item.username = b.username;
        item.password = b.password;
        item.notes = b.notes;
        always("host", b.host);
        number("port", b.port);
        set("protocol", b.protocol);
    }
    void operator()(const ItemBodyDto_SshKey& b) const {
        item.notes = b.notes;
        always("private_key", b.privateKey);
        set("passphrase", b.passphrase);
        set("public_key", b.publicKey);
        set("fingerprint", b.fingerprint);
        set("key_type", b.keyType);
    }
    void operator()(const ItemBodyDto_SoftwareLicense& b) const {
        item.notes = b.notes;
        always("product", b.product);
        always("license_key", b.licenseKey);
        set("publisher", b.publisher);
        set("expires_at", b.expiresAt);
    }
    void operator()(const ItemBodyDto_BankAccount& b) const {
        item.notes = b.notes;
        set("expires_at", b.expiresAt);
        nonEmpty("bank", b.bank);
        set("account_number", b.accountNumber);
        set("account_type", b.accountType);
        set("routing_or_swift", b.routingOrSwift);
        set("iban", b.iban);
        set("pin", b.pin);
        set("online_username", b.onlineUsername);
        set("online_password", b.onlinePassword);
    }
    void operator()(const ItemBodyDto_Passport& b) const {
        item.notes = b.notes;
        set("last_name", b.lastName);
        set("first_name", b.firstName);
        nonEmpty("number", b.number);
        set("country", b.country);
        set("issued_at", b.issuedAt);
        set("expires_at", b.expiresAt);
        set("date_of_birth", b.dateOfBirth);
    }
    void operator()(const ItemBodyDto_DriverLicense& b) const {
        item.notes = b.notes;
        set("holder_name", b.holderName);
        nonEmpty("number", b.number);
        set("class", b.class_);
        set("country", b.country);
        set("issued_at", b.issuedAt);
        set("expires_at", b.expiresAt);
    }
    void operator()(const ItemBodyDto_EmailAccount& b) const {
        // The address is held as the item's username, which is also what autoSubtitle() shows for
        // this kind.
        item.username = b.address;
        item.password = b.password;
        item.notes = b.notes;
        set("imap_host", b.imapHost);
        number("imap_port", b.imapPort);
        set("smtp_host", b.smtpHost);
        number("smtp_port", b.smtpPort);
    }
    void operator()(const ItemBodyDto_Membership& b) const {
        item.notes = b.notes;
        nonEmpty("organization", b.organization);
        set("membership_number", b.membershipNumber);
        set("tier", b.tier);
        set("joined_at", b.joinedAt);
        set("expires_at", b.expiresAt);
    }
    void operator()(const ItemBodyDto_RewardProgram& b) const {
        item.notes = b.notes;
        nonEmpty("program", b.program);
        set("member_number", b.memberNumber);
        set("tier", b.tier);
        number("points", b.points);
    }
    // The body of a custom item carries only notes. Its other values arrive as custom fields and
    // are sorted in detailToItem().
    void operator()(const ItemBodyDto_CustomItem& b) const { item.notes = b.notes; }
    void operator()(const ItemBodyDto_Project& b) const {
        item.notes = b.notes;
        // A project is nested too deeply for the flat `extra` map, so it gets its own structure.
        // It is filled completely and then moved into the item.
        ProjectData p;
        p.repo = b.repo;
        for (const auto& e : b.environments) {
            ProjectEnvironment env{e.name, e.baseUrl, {}, e.protected_};
            for (const auto& l : e.links)
                env.links.push_back({l.itemId, l.label});
            p.environments.push_back(std::move(env));
        }
        for (const auto& v : b.variables) {
            ProjectVariable var{v.key, v.secret, v.description, {}};
            for (const auto& value : v.values) {
                // A value is either a reference to another item's field or a literal. The item id
                // decides: when it is set, a literal sent along is ignored, and a missing field
                // name becomes an empty string.
                if (value.refItemId) {
                    var.values.push_back({value.stage, std::nullopt, value.refItemId,
                                          value.refField.value_or(QString())});
                } else {
                    var.values.push_back(
                        {value.stage, value.value.value_or(QString()), std::nullopt, std::nullopt});
                }
            }
            p.variables.push_back(std::move(var));
        }
        item.project = std::move(p);
    }
};

// ---- writing the item's body

Text extraOf(const VaultItem& item, const char* key) {
    // Empty only when the key is missing; a key stored with an empty string gives a present, empty
    // text. The fallbacks in kindToBody() depend on this.
    return item.extra.value(QString::fromLatin1(key));
}

QString extraOrEmpty(const VaultItem& item, const char* key) {
    return extraOf(item, key).value_or(QString());
}

// A decimal value that fits the wire's width; absent when missing, not a number or out of range.
template <class N>
std::optional<N> numberOf(const VaultItem& item, const char* key) {
    const Text text = extraOf(item, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The 64-bit type needs its own branch: its maximum cast to a signed 64-bit number would be
    // -1, and the range check below would then reject every value.
    if constexpr (std::is_same_v<N, uint64_t>) {
        const qulonglong v = text->trimmed().toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        return static_cast<N>(v);
    } else {
        const qlonglong v = text->trimmed().toLongLong(&ok);
        // Parsed in a wider type first so that nothing wraps: for an 8-bit field "12" gives 12,
        // while "300", "-1" and "abc" give no value.
        if (!ok || v < 0 || v > static_cast<qlonglong>(std::numeric_limits<N>::max()))
            return std::nullopt;
        return static_cast<N>(v);
    }
}

// Chooses by presence, not by content: an empty but present `a` still wins over `b`. Use present()
// where empty text should count as missing.
Text firstOf(const Text& a, const Text& b) {
    return a ? a : b;
}

bool present(const Text& t) {
    return t && !t->isEmpty();
}

}  // namespace

// Milliseconds since the Unix epoch in UTC, so the result does not depend on the time zone the
// date-time is expressed in.
qint64 msOf(const QDateTime& t) {
    return t.toMSecsSinceEpoch();
}

// An exact, case-sensitive search. Reading and writing custom items both ask here, which keeps the
// two directions in agreement about where a key belongs.
bool isReservedCustomItemKey(const QString& key) {
    for (const char* k : kReservedCustomItemKeys) {
        if (key == QLatin1String(k))
            return true;
    }
    return false;
}

// Builds an item from a list row alone. Passwords, notes, `extra` and custom fields are not part
// of a summary and stay at their defaults until detailToItem() fills them.
VaultItem summaryToItem(const ItemSummary& s, const TimeConverter& times) {
    const QDateTime updated = times.at(s.updatedAt);
    // Stays empty when the row has no lead time, so that a lead of 0 days can be told from none.
    std::optional<int> leadDays;
    if (s.reminderLeadDays)
        leadDays = static_cast<int>(*s.reminderLeadDays);
    // Every time is given here: a default VaultItem would ask the clock for the local time.
    return VaultItem{
        .id = s.id,
        .kind = itemKindFromName(s.kind),
        .title = s.title,
        .subtitle = s.subtitle,
        .primaryUrl = s.host,
        .tags = s.tags,
        .favorite = s.favorite,
        .watchtowerIgnored = s.watchtowerIgnored,
        .aiReadable = s.aiReadable,
        .aiUseOnly = s.aiUseOnly,
        .reminderDueAt = times.at(s.reminderDueAt),
        .reminderLeadDays = leadDays,
        .twoFactorSupported = s.supportsTwoFactor,
        .totpStored = s.hasTotp,
        // A row stored without a creation time shows its last change instead. An item never
        // changed since it was made shares the one date-time (a list has thousands of them).
        .createdAt =
            s.createdAt == 0 || s.createdAt == s.updatedAt ? updated : times.at(s.createdAt),
        .updatedAt = updated,
        .lastUsedAt = times.at(s.lastUsedAt),
        .archivedAt = times.at(s.archivedAt),
        .deletedAt = times.at(s.deletedAt),
        .version = static_cast<int>(s.version),
        .vaultId = s.vaultId,
    };
}

VaultItem detailToItem(const ItemDetail& detail, const TimeConverter& times) {
    VaultItem item = summaryToItem(detail.summary, times);
    // The summary step has just filled these two from the row; an item built from a detail is
    // returned without them.
    item.vaultId.reset();
    item.twoFactorSupported = false;
    // The body must be read before the custom fields: the loop below fills notes and canonical
    // keys only where they are still empty, so values from the body take precedence.
    detail.body.visit(BodyReader{item});

    const bool customItem = item.kind == ItemKind::customItem;
    for (const CustomFieldDto& f : detail.customFields) {
        // An unknown type name is treated as text, and the field then goes through the same key
        // checks as a real text field.
        const CustomFieldType type =
            customFieldTypeFromName(f.fieldType).value_or(CustomFieldType::text);
        if (customItem && type == CustomFieldType::text && isReservedCustomItemKey(f.key)) {
            item.extra.insert(f.key, f.value);
            continue;
        }
        // The identity body sets no notes, so the first matching field supplies them. A second one
        // finds notes already set and is kept as a custom field.
        if (item.kind == ItemKind::identity && f.key == kIdentityNotesKey &&
            f.fieldType == kIdentityNotesType && !item.notes) {
            item.notes = f.value;
            continue;
        }
        if (type == CustomFieldType::text) {
            // For example, a bank account with an empty bank and a text field bank_name "First"
            // gets bank "First". If the body already names a bank, that name stays.
            if (const auto canonical = canonicalKeyOf(item.kind, f.key)) {
                // A legacy field fills its canonical key only while that is still empty.
                if (item.extra.value(*canonical).value_or(QString()).isEmpty())
                    item.extra.insert(*canonical, f.value);
                // Reached whether or not the value was taken, so a text field with a known key
                // does not also show up among the custom fields.
                continue;
            }
        }
        item.customFields.push_back({f.key, type, f.value, static_cast<int>(f.position)});
    }
    item.reminder = reminderFromDto(detail.reminder, times);
    for (const AttachmentDto& a : detail.attachments)
        item.attachments.push_back({a.id, a.fileName, a.mimeType, a.size});
    return item;
}

// Assembles everything that is saved for an item. The custom fields come from three sources that
// must not overlap: the `extra` values of custom items, the notes of an identity, and the fields
// the user added.
ItemInput itemToInput(const VaultItem& item) {
    ItemInput in;
    in.title = item.title;
    // Worked out anew from the current fields rather than copied, so that a changed username or
    // host also changes the subtitle. Passkey items keep the one they have.
    in.subtitle = autoSubtitle(item);
    in.favorite = item.favorite;
    in.tags = item.tags;
    in.security = {};
    in.body = kindToBody(item);
    in.customFields = phase2Extras(item);
    // Mirrors the reading side, which recognises exactly this key and type. Empty notes write no
    // field, so clearing them removes it from the input.
    if (item.kind == ItemKind::identity && present(item.notes))
        in.customFields.push_back({kIdentityNotesKey, *item.notes, kIdentityNotesType, 0});
    in.customFields += userCustomFields(item);
    return in;
}

// The reverse of BodyReader. The bodies are filled by position, and neighbouring members often
// have the same type, so swapping two arguments could compile and still store values in the wrong
// fields. `e` passes on a missing key as absent; `eOr` turns it into an empty string for required
// members.
ItemBodyDto kindToBody(const VaultItem& i) {
    auto e = [&](const char* key) { return extraOf(i, key); };
    auto eOr = [&](const char* key) { return extraOrEmpty(i, key); };
    switch (i.kind) {
        case ItemKind::login: {
            ItemBodyDto_Login b{i.username, i.password, {}, i.totp, i.notes};
            for (const QString& url : i.urls)
                b.urls.push_back({url, UrlMatchModeDto::baseDomain});
            return ItemBodyDto::login(std::move(b));
        }
        case ItemKind::password:
            return ItemBodyDto::password({i.password.value_or(QString()), i.notes});
        case ItemKind::secureNote:
            return ItemBodyDto::secureNote({i.notes.value_or(QString())});
        case ItemKind::creditCard:
            return ItemBodyDto::creditCard({e("cardholder"), eOr("number"),
                                            numberOf<uint8_t>(i, "expiry_month"),
                                            numberOf<uint16_t>(i, "expiry_year"), e("cvv"),
                                            e("brand"), e("issuer"), e("pin"), i.notes});
        case ItemKind::identity:
            return ItemBodyDto::identity({e("last_name"), e("first_name"), e("email"), e("phone")});
        case ItemKind::wifi:
            // The title stands in only when the key is missing: an item titled "Home" without an
            // ssid is saved as network "Home", but an ssid stored as empty stays empty.
            return ItemBodyDto::wifi({e("ssid").value_or(i.title), i.password, i.notes});
        case ItemKind::apiToken: {
            QList<QString> scopes;
            // Blank parts are dropped, so "read, write,," gives the two scopes "read" and "write",
            // and an empty line gives none.
            for (const QString& part : eOr("scopes").split(u',')) {
                const QString s = part.trimmed();
                if (!s.isEmpty())
                    scopes.push_back(s);
            }
            // The token comes from `extra` if the key exists, otherwise from the item's password.
            // The endpoint precedes the key id here, unlike the order in which BodyReader reads
            // them.
            return ItemBodyDto::apiToken(
                {e("service"), firstOf(e("token"), i.password).value_or(QString()), e("endpoint"),
                 e("key_id"), std::move(scopes), e("expires_at"), i.notes});
        }
        case ItemKind::database:
            return ItemBodyDto::database({eOr("host"), numberOf<uint16_t>(i, "port"), i.username,
                                          i.password, e("database"), i.notes});
        case ItemKind::server:
            // Without a host key, the item's primary URL is used, which summaryToItem() fills from
            // the row's host.
            return ItemBodyDto::server({firstOf(e("host"), i.primaryUrl).value_or(QString()),
                                        numberOf<uint16_t>(i, "port"), i.username, i.password,
                                        e("protocol"), i.notes});
        case ItemKind::sshKey:
            return ItemBodyDto::sshKey({eOr("private_key"), e("passphrase"), e("public_key"),
                                        e("fingerprint"), e("key_type"), i.notes});
        case ItemKind::softwareLicense:
            // As with the network name, the title is used only if there is no product key at all.
            return ItemBodyDto::softwareLicense({e("product").value_or(i.title), eOr("license_key"),
                                                 e("publisher"), e("expires_at"), i.notes});
        case ItemKind::bankAccount:
            return ItemBodyDto::bankAccount({eOr("bank"), e("account_number"), e("account_type"),
                                             e("routing_or_swift"), e("iban"), e("pin"),
                                             e("online_username"), e("online_password"),
                                             e("expires_at"), i.notes});
        case ItemKind::passport:
            return ItemBodyDto::passport({e("last_name"), e("first_name"), eOr("number"),
                                          e("country"), e("issued_at"), e("expires_at"),
                                          e("date_of_birth"), i.notes});
        case ItemKind::driverLicense:
            return ItemBodyDto::driverLicense({e("holder_name"), eOr("number"), e("class"),
                                               e("country"), e("issued_at"), e("expires_at"),
                                               i.notes});
        case ItemKind::emailAccount:
            // The username comes first because BodyReader puts the address there; an "address" key
            // in `extra` serves only when the username is absent.
            return ItemBodyDto::emailAccount({firstOf(i.username, e("address")).value_or(QString()),
                                              i.password, e("imap_host"),
                                              numberOf<uint16_t>(i, "imap_port"), e("smtp_host"),
                                              numberOf<uint16_t>(i, "smtp_port"), i.notes});
        case ItemKind::membership:
            return ItemBodyDto::membership({eOr("organization"), e("membership_number"), e("tier"),
                                            e("joined_at"), e("expires_at"), i.notes});
        case ItemKind::rewardProgram:
            return ItemBodyDto::rewardProgram({eOr("program"), e("member_number"), e("tier"),
                                               numberOf<uint64_t>(i, "points"), i.notes});
        case ItemKind::customItem:
            return ItemBodyDto::customItem({i.notes});
        case ItemKind::project: {
            // An item of this kind without project data is saved as an empty project and keeps its
            // notes.
            const ProjectData p = i.project.value_or(ProjectData{});
            ItemBodyDto_Project b{p.repo, {}, {}, i.notes};
            for (const ProjectEnvironment& env : p.environments) {
                ProjectEnvironmentDto dto{env.name, env.baseUrl, {}, env.isProtected};
                for (const ProjectLink& l : env.links)
                    dto.links.push_back({l.itemId, l.label});
                b.environments.push_back(std::move(dto));
            }
            for (const ProjectVariable& v : p.variables) {
                ProjectVariableDto dto{v.key, v.secret, v.description, {}};
                for (const VariableValue& value : v.values) {
                    // Either the reference members or the literal is written and the other side is
                    // left absent, which is the form BodyReader tells apart by the item id.
                    if (value.isReference()) {
                        dto.values.push_back(
                            {value.stage, std::nullopt, value.refItemId, value.refField});
                    } else {
                        dto.values.push_back(
                            {value.stage, value.value, std::nullopt, std::nullopt});
                    }
                }
                b.variables.push_back(std::move(dto));
            }
            return ItemBodyDto::project(std::move(b));
        }
    }
    // Reached only for a kind value that no case handles; of such an item's content the body keeps
    // just the notes. With no default in the switch, compilers can warn about a newly added kind.
    return ItemBodyDto::customItem({i.notes});
}

QList<CustomFieldDto> phase2Extras(const VaultItem& item) {
    QList<CustomFieldDto> out;
    // For the other kinds `extra` is already written into the typed body, so sending it again as
    // custom fields would store it twice.
    if (item.kind != ItemKind::customItem)
        return out;
    // Positions count up from 0 in the order the map is walked: three entries get 0, 1 and 2.
    uint32_t position = 0;
    for (const auto& [key, value] : item.extra)
        out.push_back({key, value, QStringLiteral("text"), position++});
    return out;
}

QList<CustomFieldDto> userCustomFields(const VaultItem& item) {
    QList<CustomFieldDto> out;
    uint32_t next = 1000;  // for fields that were never given a place
    for (const CustomField& f : item.customFields) {
        // Such keys belong to `extra`, which phase2Extras() writes; copying them here as well
        // could send the same key twice.
        if (item.kind == ItemKind::customItem && f.type == CustomFieldType::text &&
            isReservedCustomItemKey(f.label)) {
            continue;
        }
        // An order below 1 counts as not placed, which also keeps negative numbers out of the
        // unsigned cast. Orders 0, 3, 0 give positions 1000, 3 and 1001.
        const uint32_t position = f.order >= 1 ? static_cast<uint32_t>(f.order) : next++;
        out.push_back({f.label, f.value, customFieldTypeName(f.type), position});
    }
    return out;
}

// Picks one short, telling value per kind for the list. An empty result means that the item is
// saved without a subtitle.
std::optional<QString> autoSubtitle(const VaultItem& i) {
    auto e = [&](const char* key) { return extraOf(i, key); };
    auto trimmedNonEmpty = [](const Text& t) -> Text {
        if (!t)
            return std::nullopt;
        const QString v = t->trimmed();
        // The explicit Text gives both branches of the conditional a common type; std::nullopt and
        // a QString alone have none.
        return v.isEmpty() ? std::nullopt : Text(v);
    };
    if (i.isPasskey())
        return i.subtitle;
    switch (i.kind) {
        case ItemKind::login:
        case ItemKind::emailAccount:
            // An empty username counts as missing here, so the primary URL is shown instead of a
            // blank line.
            return present(i.username) ? i.username : i.primaryUrl;
        case ItemKind::password:
            return i.primaryUrl;
        // Shows no more than the last four characters: "4111111111111111" becomes "••••1111". With
        // fewer than four there is no subtitle.
        case ItemKind::creditCard: {
            const QString number = extraOrEmpty(i, "number");
            if (number.size() < 4)
                return std::nullopt;
            return QStringLiteral("••••") + number.right(4);
        }
        case ItemKind::wifi:
            return e("ssid");
        case ItemKind::apiToken:
            // Blank text is skipped, so a service of only spaces gives way to the key id. The host
            // below has no such check and wins whenever its key exists.
            return firstOf(trimmedNonEmpty(e("service")), trimmedNonEmpty(e("key_id")));
        case ItemKind::database:
        case ItemKind::server:
            return firstOf(e("host"), i.username);
        case ItemKind::sshKey:
            return e("fingerprint");
        default:
            return std::nullopt;
    }
}

// The reverse of reminderFromDto(). Optional values that are not set stay unset in the result,
// rather than becoming 0.
ReminderDto reminderToDto(const ItemReminder& r) {
    ReminderDto dto;
    dto.kind =
        r.kind == ReminderKind::expiry ? ReminderKindDto::expiry : ReminderKindDto::recurring;
    if (r.dueAt)
        dto.dueAt = msOf(*r.dueAt);
    if (r.intervalDays)
        dto.intervalDays = static_cast<uint32_t>(*r.intervalDays);
    // Negative leads are raised to 0 first; cast directly, -1 would turn into 4294967295 days.
    dto.leadDays = static_cast<uint32_t>(std::max(0, r.leadDays));
    if (r.lastDoneAt)
        dto.lastDoneAt = msOf(*r.lastDoneAt);
    dto.note = r.note;
    if (r.anchor) {
        const ReminderAnchor& a = *r.anchor;
        ReminderAnchorDto anchor;
        // The unit is carried over by its number, so both enums must give the same number to the
        // same unit. Adding or reordering one in a single place would change the meaning of
        // reminders.
        anchor.unit = static_cast<AnchorUnitDto>(static_cast<int>(a.unit));
        auto byte = [](const std::optional<int>& v) -> std::optional<uint8_t> {
            if (!v)
                return std::nullopt;
            // Keeps the low 8 bits only, so values must lie within 0 to 255: 31 stays 31, but 300
            // would become 44.
            return static_cast<uint8_t>(*v);
        };
        anchor.weekday = byte(a.weekday);
        anchor.month = byte(a.month);
        anchor.day = byte(a.day);
        // Lists travel as one byte per entry, in the order given; reminderFromDto() turns each
        // byte back into a number.
        for (int w : a.weekdays)
            anchor.weekdays.push_back(static_cast<char>(w));
        for (int d : a.days)
            anchor.days.push_back(static_cast<char>(d));
        anchor.tzOffsetMinutes = a.tzOffsetMinutes;
        if (a.nextAt)
            anchor.nextAt = msOf(*a.nextAt);
        dto.anchor = std::move(anchor);
    }
    return dto;
}

// An item without a reminder gives an empty result, which detailToItem() stores as it is.
std::optional<ItemReminder> reminderFromDto(const std::optional<ReminderDto>& dto,
                                            const TimeConverter& times) {
    if (!dto)
        return std::nullopt;
    ItemReminder r;
    r.kind = dto->kind == ReminderKindDto::expiry ? ReminderKind::expiry : ReminderKind::recurring;
    r.dueAt = times.at(dto->dueAt);
    if (dto->intervalDays)
        r.intervalDays = static_cast<int>(*dto->intervalDays);
    r.leadDays = static_cast<int>(dto->leadDays);
    r.lastDoneAt = times.at(dto->lastDoneAt);
    r.note = dto->note;
    if (dto->anchor) {
        const ReminderAnchorDto& a = *dto->anchor;
        ReminderAnchor anchor;
        // Relies on the same matching enum numbers as the cast in reminderToDto().
        anchor.unit = static_cast<ReminderAnchorUnit>(static_cast<int>(a.unit));
        auto number = [](const std::optional<uint8_t>& v) -> std::optional<int> {
            if (!v)
                return std::nullopt;
            return int(*v);
        };
        anchor.weekday = number(a.weekday);
        anchor.month = number(a.month);
        anchor.day = number(a.day);
        // The step through uint8_t matters where char is signed: a byte of 200 would otherwise be
        // read as -56.
        for (char w : a.weekdays)
            anchor.weekdays.push_back(static_cast<uint8_t>(w));
        for (char d : a.days)
            anchor.days.push_back(static_cast<uint8_t>(d));
        anchor.tzOffsetMinutes = a.tzOffsetMinutes;
        anchor.nextAt = times.at(a.nextAt);
        r.anchor = std::move(anchor);
    }
    return r;
}

}  // namespace tessaro::mapping
