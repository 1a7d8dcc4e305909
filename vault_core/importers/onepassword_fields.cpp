/*
 * Turns the type name or category id and the named fields of one 1Password record into one of our
 * items. The readers first ask for a Kind, let readLoginFields split the designated username and
 * password from the other form fields, add section fields of their own, and then hand everything
 * to buildItem. There each kind pulls the fields it knows out of the list by name, and whatever is
 * still in the list at the end is added as custom fields. The link between readers and buildItem
 * is therefore the spelling of the field names: renaming one on either side silently turns a typed
 * value into a custom field.
 */
#include "vault_core/importers/onepassword_fields.h"

#include <algorithm>
#include <map>

namespace core::importers::onepassword {
namespace {

// Both lookup tables further down go through these short names, so a name spelled differently
// there ends up as Kind::other without any error. The match is exact and case sensitive.
Kind kindOfName(std::string_view n) {
    static const std::map<std::string_view, Kind> kByName = {
        {"login", Kind::login},   {"password", Kind::password},     {"note", Kind::note},
        {"card", Kind::card},     {"identity", Kind::identity},     {"wifi", Kind::wifi},
        {"server", Kind::server}, {"database", Kind::database},     {"license", Kind::license},
        {"bank", Kind::bank},     {"passport", Kind::passport},     {"driver", Kind::driverLicense},
        {"email", Kind::email},   {"membership", Kind::membership}, {"reward", Kind::reward},
        {"ssh", Kind::sshKey},    {"api", Kind::apiToken},          {"document", Kind::document}};
    const auto it = kByName.find(n);
    return it == kByName.end() ? Kind::other : it->second;
}

// Takes the first field whose name is one of `names` (ignoring case).
std::string take(std::vector<Field>& fields, std::initializer_list<std::string_view> names) {
    // The outer loop runs over the names, so their order is a priority and the order of the fields
    // only decides between fields of the same name. With names {"username", "email"} and fields
    // email, username, the username is taken although the email comes first. Only the field's name
    // is lowered, so a name passed in must already be lower case to match.
    for (const auto name : names) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            std::string n = it->name;
            // The parameter is unsigned because tolower is undefined for negative values, which a
            // plain char can hold for bytes outside ASCII.
            std::transform(n.begin(), n.end(), n.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // A blank field is passed over and stays in the list, so a later field of the same
            // name, or one with a less preferred name, can still supply the value.
            if (n == name && !trim(it->value).empty()) {
                // The value is copied out before the erase, which destroys the field and
                // invalidates the iterator. Erasing is what keeps a taken value from showing up a
                // second time as a custom field.
                std::string v = trim(it->value);
                fields.erase(it);
                return v;
            }
        }
    }
    // An empty result means that no field matched or that the matching ones were blank; callers
    // need not tell the two apart.
    return {};
}

// Gives no port unless the text is all digits and within 1 to 65535. "443" gives 443, while "0",
// "70000" and "22/tcp" give nothing.
std::optional<uint16_t> port(const std::string& s) {
    // The limit of five characters keeps stoi from overflowing, since the largest value it can
    // then see is 99999.
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), ::isdigit))
        return std::nullopt;
    const int p = std::stoi(s);
    return p > 0 && p <= 65535 ? std::optional(static_cast<uint16_t>(p)) : std::nullopt;
}

// "202512", "12/2025", "2025-12" -> month, year.
void monthYear(const std::string& s, std::optional<uint8_t>& m, std::optional<uint16_t>& y) {
    // Separators are dropped here, so from now on only the number of digits and the presence of a
    // slash in the original text tell the formats apart.
    std::string digits;
    for (const char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
    }
    int month = 0, year = 0;
    // The slash decides the order, because six digits alone are ambiguous: "12/2025" becomes
    // 122025 and splits into 12 and 2025, while "2025-12" becomes 202512 and is read year first by
    // the next branch.
    if (digits.size() == 6 && (s.find('/') != std::string::npos)) {  // MM/YYYY
        month = std::stoi(digits.substr(0, 2));
        year = std::stoi(digits.substr(2));
    } else if (digits.size() == 6) {  // YYYYMM
        year = std::stoi(digits.substr(0, 4));
        month = std::stoi(digits.substr(4));
    } else if (digits.size() == 4 && s.find('/') != std::string::npos) {  // MM/YY
        month = std::stoi(digits.substr(0, 2));
        // Two-digit years are placed in this century: "07/27" gives month 7 and year 2027.
        year = 2000 + std::stoi(digits.substr(2));
    }
    // Month and year are set together or not at all. Text of another length leaves both at 0 and
    // fails here, as does "202513" with its month 13, and the caller's optionals keep what they
    // held.
    if (month >= 1 && month <= 12 && year >= 1900 && year <= 9999) {
        m = static_cast<uint8_t>(month);
        y = static_cast<uint16_t>(year);
    }
}

}  // namespace

// Works in two steps, from type name to short name to Kind: "wallet.government.DriversLicense"
// gives "driver", then Kind::driverLicense. A type not listed gives Kind::other, which buildItem
// turns into a note that keeps the fields as custom ones.
Kind kindOf1Pif(std::string_view t) {
    static const std::map<std::string_view, std::string_view> kTypes = {
        {"webforms.WebForm", "login"},
        {"passwords.Password", "password"},
        {"securenotes.SecureNote", "note"},
        {"wallet.financial.CreditCard", "card"},
        {"identities.Identity", "identity"},
        {"wallet.computer.Router", "wifi"},
        {"wallet.computer.UnixServer", "server"},
        {"wallet.computer.Database", "database"},
        {"wallet.computer.License", "license"},
        {"wallet.financial.BankAccountUS", "bank"},
        {"wallet.government.Passport", "passport"},
        {"wallet.government.DriversLicense", "driver"},
        {"wallet.onlineservices.Email.v2", "email"},
        {"wallet.membership.Membership", "membership"},
        {"wallet.membership.RewardProgram", "reward"}};
    const auto it = kTypes.find(t);
    return it == kTypes.end() ? Kind::other : kindOfName(it->second);
}

// Ids are compared as text, so the leading zeros matter: "001" is a login, "1" is Kind::other. The
// kinds document, sshKey and apiToken are reached only from this table, not from the .1pif one.
Kind kindOf1Pux(std::string_view c) {
    static const std::map<std::string_view, std::string_view> kCategories = {
        {"001", "login"},    {"002", "card"},     {"003", "note"},    {"004", "identity"},
        {"005", "password"}, {"006", "document"}, {"100", "license"}, {"101", "bank"},
        {"102", "database"}, {"103", "driver"},   {"105", "email"},   {"106", "membership"},
        {"107", "passport"}, {"108", "reward"},   {"109", "wifi"},    {"110", "server"},
        {"111", "ssh"},      {"112", "api"}};
    const auto it = kCategories.find(c);
    return it == kCategories.end() ? Kind::other : kindOfName(it->second);
}

// Adds to `login` and `out` without clearing them, and anything but an array adds nothing. A field
// that is not used as username or password is kept only if it has a name, which then serves both
// as the key that buildItem looks for and as the title shown.
void readLoginFields(const Json& fields, LoginParts& login, std::vector<Field>& out) {
    if (!fields.is_array())
        return;
    for (const Json& f : fields) {
        const std::string designation = textOf(f, "designation");
        const std::string value = textOf(f, "value");
        // .1pif names the kind "type", .1pux "fieldType"; "P" is a password field.
        const bool secret = textOf(f, "type") == "P" || textOf(f, "fieldType") == "P";
        // The first value that is not empty wins. A second field designated username falls through
        // to the last branch and is kept as a custom field if it is named.
        if (designation == "username" && login.username.empty())
            login.username = value;
        else if (designation == "password" && login.password.empty())
            login.password = value;
        else if (!textOf(f, "name").empty())
            out.push_back(
                {textOf(f, "name"), textOf(f, "name"), value, secret ? "concealed" : "text"});
    }
}

// The field list is taken by value because building uses it up: each take removes an entry, and
// the loop at the end adds the remainder. Members inside the braces of a body are evaluated in the
// order written, so when two of them could match the same field, the earlier one gets it.
items::NewItem buildItem(Kind kind, const std::string& title, std::vector<Field> f,
                         const LoginParts& login, const std::string& notes) {
    items::NewItem item;
    const auto n = [&](std::string s) { return nonEmpty(s); };
    switch (kind) {
        case Kind::login: {
            // A copy, as `login` is const and its gaps are filled below.
            LoginParts p = login;
            p.title = title;
            p.notes = notes;
            // Named fields serve only as a fallback for parts the login lacks. If the username is
            // already known, a field named "email" is not taken and stays on as a custom field.
            if (p.username.empty())
                p.username = take(f, {"username", "email"});
            if (p.password.empty())
                p.password = take(f, {"password"});
            if (p.totp.empty())
                p.totp = take(f, {"one-time password", "totp"});
            item = loginItem(p);
            break;
        }
        case Kind::password: {
            // The field is searched only when the login has no password, so otherwise a field
            // named "password" remains a custom field.
            std::string pw = login.password.empty() ? take(f, {"password"}) : login.password;
            // A password item makes no sense without a password, so the record is kept as a note
            // instead.
            if (pw.empty())
                return noteItem(title, notes);
            item.input.body = items::ItemBodyDto::password({.password = pw, .notes = n(notes)});
            break;
        }
        case Kind::card: {
            items::ItemBodyDto_CreditCard c;
            c.cardholder = n(take(f, {"cardholder"}));
            c.number = take(f, {"ccnum"});
            c.cvv = n(take(f, {"cvv"}));
            c.brand = n(take(f, {"type"}));
            c.issuer = n(take(f, {"bank"}));
            c.pin = n(take(f, {"pin"}));
            // Month and year may come as two separate fields. They are joined into the slash form
            // that monthYear understands.
            std::string mm = take(f, {"expiry_mm"});
            std::string yy = take(f, {"expiry_yy"});
            // A single-digit month is padded, since monthYear counts digits: "7" and "2027" become
            // "07/2027" and give 7 and 2027, whereas "7/2027" has five digits and would match no
            // format. If either part is missing, the combined "expiry" field is tried instead.
            if (!mm.empty() && !yy.empty())
                monthYear(mm.size() == 1 ? "0" + mm + "/" + yy : mm + "/" + yy, c.expiryMonth,
                          c.expiryYear);
            else
                monthYear(take(f, {"expiry"}), c.expiryMonth, c.expiryYear);
            c.notes = n(notes);
            item.input.body = items::ItemBodyDto::creditCard(std::move(c));
            break;
        }
        case Kind::identity:
            // One phone number fits the body, the default one by preference. The cell and home
            // numbers stay in the list and become custom fields when "defphone" was taken.
            item.input.body = items::ItemBodyDto::identity(
                {.lastName = n(take(f, {"lastname"})),
                 .firstName = n(take(f, {"firstname"})),
                 .email = n(take(f, {"email"})),
                 .phone = n(take(f, {"defphone", "cellphone", "homephone"}))});
            // The notes are not passed to the identity body, so they join the custom fields, which
            // are added at the end.
            if (!trim(notes).empty())
                f.push_back({"notes", "Notes", notes, "multiline"});
            break;
        case Kind::wifi:
            // The specific names come before the general ones, so a field that is merely called
            // "name" or "password" is used only if the wireless one is absent or blank. A blank
            // ssid is replaced by the title further down.
            item.input.body =
                items::ItemBodyDto::wifi({.ssid = take(f, {"network_name", "name"}),
                                          .password = n(take(f, {"wireless_password", "password"})),
                                          .notes = n(notes)});
            break;
        case Kind::server:
            // A "url" wins over "hostname" and "server"; the ones not chosen stay as custom
            // fields.
            item.input.body =
                items::ItemBodyDto::server({.host = take(f, {"url", "hostname", "server"}),
                                            .port = port(take(f, {"port"})),
                                            .username = n(take(f, {"username"})),
                                            .password = n(take(f, {"password"})),
                                            .protocol = std::nullopt,
                                            .notes = n(notes)});
            break;
        case Kind::database:
            item.input.body = items::ItemBodyDto::database({.host = take(f, {"hostname", "server"}),
                                                            .port = port(take(f, {"port"})),
                                                            .username = n(take(f, {"username"})),
                                                            .password = n(take(f, {"password"})),
                                                            .database = n(take(f, {"database"})),
                                                            .notes = n(notes)});
            break;
        case Kind::license:
            // No field is searched for the product, the title of the record stands for it.
            item.input.body = items::ItemBodyDto::softwareLicense(
                {.product = title,
                 .licenseKey = take(f, {"reg_code", "license_key"}),
                 .publisher = n(take(f, {"publisher_name"})),
                 .expiresAt = n(take(f, {"expiry_date"})),
                 .notes = n(notes)});
            break;
        case Kind::bank:
            // The body has one place for routing number or SWIFT code and one for the PIN. When an
            // export gives both a "routingno" and a "swift", the first is taken and the second is
            // kept as a custom field; the same goes for "telephonepin" and "pin".
            item.input.body = items::ItemBodyDto::bankAccount(
                {.bank = take(f, {"bankname"}),
                 .accountNumber = n(take(f, {"accountno"})),
                 .accountType = n(take(f, {"accounttype"})),
                 .routingOrSwift = n(take(f, {"routingno", "swift"})),
                 .iban = n(take(f, {"iban"})),
                 .pin = n(take(f, {"telephonepin", "pin"})),
                 .onlineUsername = std::nullopt,
                 .onlinePassword = std::nullopt,
                 .expiresAt = std::nullopt,
                 .notes = n(notes)});
            break;
        case Kind::passport:
            // The full name is stored whole in firstName, with no attempt to split it.
            item.input.body = items::ItemBodyDto::passport(
                {.lastName = std::nullopt,
                 .firstName = n(take(f, {"fullname"})),
                 .number = take(f, {"number"}),
                 .country = n(take(f, {"issuing_country", "nationality"})),
                 .issuedAt = n(take(f, {"issue_date"})),
                 .expiresAt = n(take(f, {"expiry_date"})),
                 .dateOfBirth = n(take(f, {"birthdate"})),
                 .notes = n(notes)});
            break;
        case Kind::driverLicense:
            // The state is used as the country only when no country is given; otherwise it stays a
            // custom field.
            item.input.body =
                items::ItemBodyDto::driverLicense({.holderName = n(take(f, {"fullname"})),
                                                   .number = take(f, {"number"}),
                                                   .class_ = n(take(f, {"class"})),
                                                   .country = n(take(f, {"country", "state"})),
                                                   .issuedAt = std::nullopt,
                                                   .expiresAt = n(take(f, {"expiry_date"})),
                                                   .notes = n(notes)});
            break;
        case Kind::email:
            // The "pop_" names are preferred over the general ones. If no address is found at all,
            // the step after the switch falls back to the login's username and then to the title.
            item.input.body = items::ItemBodyDto::emailAccount(
                {.address = take(f, {"pop_username", "username", "email"}),
                 .password = n(take(f, {"pop_password", "password"})),
                 .imapHost = n(take(f, {"pop_server"})),
                 .imapPort = port(take(f, {"pop_port"})),
                 .smtpHost = n(take(f, {"smtp_server"})),
                 .smtpPort = port(take(f, {"smtp_port"})),
                 .notes = n(notes)});
            break;
        case Kind::membership:
            item.input.body =
                items::ItemBodyDto::membership({.organization = take(f, {"org_name"}),
                                                .membershipNumber = n(take(f, {"membership_no"})),
                                                .tier = std::nullopt,
                                                .joinedAt = n(take(f, {"member_since"})),
                                                .expiresAt = n(take(f, {"expiry_date"})),
                                                .notes = n(notes)});
            break;
        case Kind::reward:
            item.input.body =
                items::ItemBodyDto::rewardProgram({.program = take(f, {"company_name"}),
                                                   .memberNumber = n(take(f, {"membership_no"})),
                                                   .tier = std::nullopt,
                                                   .points = std::nullopt,
                                                   .notes = n(notes)});
            break;
        case Kind::sshKey: {
            // read1Pux gives the parts of a key exactly these field names, so the two places must
            // change together. A record without a private key becomes a note.
            std::string key = take(f, {"private_key"});
            if (key.empty())
                return noteItem(title, notes);
            item.input.body =
                items::ItemBodyDto::sshKey({.privateKey = key,
                                            .passphrase = std::nullopt,
                                            .publicKey = n(take(f, {"public_key"})),
                                            .fingerprint = n(take(f, {"fingerprint"})),
                                            .keyType = n(take(f, {"key_type"})),
                                            .notes = n(notes)});
            break;
        }
        case Kind::apiToken: {
            std::string token = take(f, {"credential"});
            item.input.body = items::ItemBodyDto::apiToken({.service = n(take(f, {"type"})),
                                                            .token = token,
                                                            .endpoint = n(take(f, {"hostname"})),
                                                            .keyId = n(take(f, {"username"})),
                                                            .scopes = {},
                                                            .expiresAt = n(take(f, {"expires"})),
                                                            .notes = n(notes)});
            break;
        }
        // Nothing is taken from the list for these kinds, so the named fields all survive as
        // custom fields. This makes an unknown category readable rather than lost.
        case Kind::note:
        case Kind::document:
        case Kind::other:
            item = noteItem(title, notes);
            break;
    }
    // Required fields the file left empty keep the item readable: the title.
    auto body = item.input.body.variant();
    // Works on a copy of the body whose type is known only at run time. Each `if constexpr` is
    // compiled just for the body types that have the member, so a new body type with a member
    // called, say, `host` gets the title as its default without any change here.
    std::visit(
        [&](auto& body) {
            if constexpr (requires { body.organization; }) {
                if (trim(body.organization).empty())
                    body.organization = title;
            }
            if constexpr (requires { body.program; }) {
                if (trim(body.program).empty())
                    body.program = title;
            }
            if constexpr (requires { body.ssid; }) {
                if (trim(body.ssid).empty())
                    body.ssid = title;
            }
            if constexpr (requires { body.bank; }) {
                if (trim(body.bank).empty())
                    body.bank = title;
            }
            // The login's username is the better guess for an address, so the title is used only
            // if that is empty too.
            if constexpr (requires { body.address; }) {
                if (trim(body.address).empty())
                    body.address = login.username.empty() ? title : login.username;
            }
            if constexpr (requires { body.host; }) {
                if (trim(body.host).empty())
                    body.host = title;
            }
        },
        body);
    // The visit changed the copy, so it has to be stored back for the filled-in values to count.
    item.input.body = items::ItemBodyDto(std::move(body));
    item.input.title = title;
    // By now the list holds only what no kind-specific step has taken. A field without a title is
    // shown under its name.
    for (auto& field : f)
        addField(item, field.title.empty() ? field.name : field.title, field.value, field.type);
    return item;
}

}  // namespace core::importers::onepassword
