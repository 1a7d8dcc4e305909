// Bitwarden's unencrypted JSON export: folders, then items of type 1 login,
// 2 secure note, 3 card, 4 identity and 5 SSH key, each with custom fields
// (type 0 text, 1 hidden, 2 boolean, 3 linked).

#include <map>

#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/json_input.h"

namespace core::importers {
namespace {

// Two digits at most reach std::stoi, so it can neither throw nor overflow. "07" gives 7, while
// "0", "13", "May" and blank text give no month.
std::optional<uint8_t> month(const std::string& s) {
    const std::string t = trim(s);
    if (t.empty() || t.size() > 2 || !std::all_of(t.begin(), t.end(), ::isdigit))
        return std::nullopt;
    const int m = std::stoi(t);
    return m >= 1 && m <= 12 ? std::optional(static_cast<uint8_t>(m)) : std::nullopt;
}

// A two-digit year is taken to lie in this century: "27" becomes "2027". The digit check runs
// after the prefix is added, so "ab" turns into "20ab" and is refused there. Four digits reach
// 9999 at most, which fits uint16_t.
std::optional<uint16_t> year(const std::string& s) {
    std::string t = trim(s);
    if (t.size() == 2)
        t = "20" + t;
    if (t.size() != 4 || !std::all_of(t.begin(), t.end(), ::isdigit))
        return std::nullopt;
    return static_cast<uint16_t>(std::stoi(t));
}

void addCustomFields(items::NewItem& item, const Json& fields) {
    for (const Json& f : fields) {
        // A missing or non-integer type counts as 0, plain text. The contains test has to come
        // first, because a const Json must not be indexed by a key it lacks.
        const int type = f.is_object() && f.contains("type") && f["type"].is_number_integer()
                             ? f["type"].get<int>()
                             : 0;
        if (type == 3)
            continue;  // linked: it only points at another field of the item
        // Only type 1 is concealed; booleans and types not listed are kept as text. addField drops
        // entries whose value is blank.
        addField(item, textOf(f, "name"), textOf(f, "value"), type == 1 ? "concealed" : "text");
    }
}

items::NewItem identityItem(const std::string& title, const Json& id, const std::string& notes) {
    items::NewItem item;
    item.input.title = title;
    std::string first = textOf(id, "firstName");
    // The identity body is given one first-name value, so the middle name joins it: "Ann" and "B."
    // give "Ann B.". With no first name the result is " B.", and nonEmpty below trims the leading
    // space.
    if (const std::string middle = trim(textOf(id, "middleName")); !middle.empty())
        first = trim(first) + " " + middle;
    item.input.body = items::ItemBodyDto::identity({.lastName = nonEmpty(textOf(id, "lastName")),
                                                    .firstName = nonEmpty(first),
                                                    .email = nonEmpty(textOf(id, "email")),
                                                    .phone = nonEmpty(textOf(id, "phone"))});
    // Details that are not put in the identity body become custom fields. addField numbers them as
    // they come, so the order of this table is the order of the fields in the item.
    static const std::pair<const char*, const char*> kRest[] = {
        {"title", "Title"},
        {"company", "Company"},
        {"address1", "Address 1"},
        {"address2", "Address 2"},
        {"address3", "Address 3"},
        {"city", "City"},
        {"state", "State"},
        {"postalCode", "Postal code"},
        {"country", "Country"},
        {"username", "Username"},
        {"ssn", "SSN"},
        {"passportNumber", "Passport number"},
        {"licenseNumber", "License number"}};
    // Wrapping key in a string_view makes the comparison look at the characters; comparing the
    // bare pointers would not. Only this one entry is stored concealed.
    for (const auto& [key, label] : kRest)
        addField(item, label, textOf(id, key),
                 std::string_view(key) == "ssn" ? "concealed" : "text");
    addField(item, "Notes", notes, "multiline");
    return item;
}

}  // namespace

ImportBatch readBitwardenJson(std::string_view text) {
    const Json doc = parseJson(text, "Bitwarden export");
    if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array()) {
        throw CoreError::invalidInput("not a Bitwarden JSON export: it has no item list");
    }
    if (truthy(doc, "encrypted")) {
        throw CoreError::invalidInput(
            "this Bitwarden export is encrypted; export again choosing .json, not encrypted");
    }
    // Items refer to their folder by id, so the names are gathered before any item is read. If an
    // id occurs twice, the later name wins.
    std::map<std::string, std::string> folders;
    for (const Json& f : arrayOf(doc, "folders"))
        folders[textOf(f, "id")] = textOf(f, "name");

    ImportBatch batch;
    size_t index = 0;
    for (const Json& it : doc["items"]) {
        // Counted before any entry can be skipped, so "item 3" in a warning is the third entry of
        // the list even when earlier ones were left out.
        ++index;
        const std::string title = textOf(it, "name");
        const std::string label =
            title.empty() ? "item " + std::to_string(index) : quotedName(title);
        if (!it.is_object()) {
            batch.skip("item " + std::to_string(index), "it is not an object");
            continue;
        }
        if (!textOf(it, "deletedDate").empty()) {
            batch.skip(label, "it is in Bitwarden's trash");
            continue;
        }
        const std::string notes = textOf(it, "notes");
        // A missing or non-integer type becomes 0, which no case handles, so the entry is skipped
        // as an unknown type.
        const int type =
            it.contains("type") && it["type"].is_number_integer() ? it["type"].get<int>() : 0;
        items::NewItem item;
        // A case that ends in break goes on to the shared steps after the switch: custom fields,
        // favorite, folder and add. A continue inside a case moves the outer loop to the next
        // entry, so nothing is added for this one.
        switch (type) {
            case 1: {
                const Json& login = objectOf(it, "login");
                // The initializers follow the member order of LoginParts. The empty braces stand
                // for urls, which the loop below fills before loginItem reads them.
                LoginParts p{title, textOf(login, "username"), textOf(login, "password"),
                             {},    textOf(login, "totp"),     notes};
                for (const Json& u : arrayOf(login, "uris"))
                    p.urls.push_back(textOf(u, "uri"));
                item = loginItem(p);
                // Passkeys saved with the login stay with it as fields.
                for (const Json& key : arrayOf(login, "fido2Credentials")) {
                    // Several passkeys repeat the same five keys one after another, so only the
                    // field order tells which values belong together.
                    addField(item, "passkey_rp_id", textOf(key, "rpId"));
                    addField(item, "passkey_credential_id", textOf(key, "credentialId"));
                    addField(item, "passkey_private_key", textOf(key, "keyValue"), "concealed");
                    addField(item, "passkey_user_handle", textOf(key, "userHandle"));
                    addField(item, "passkey_algorithm", textOf(key, "keyAlgorithm"));
                }
                break;
            }
            case 2:
                item = noteItem(title, notes);
                break;
            case 3: {
                const Json& c = objectOf(it, "card");
                item.input.title = title;
                // An expiry part that month or year cannot read is left absent without a warning;
                // the rest of the card is still imported. "7" and "27" are stored as 7 and 2027.
                item.input.body = items::ItemBodyDto::creditCard(
                    {.cardholder = nonEmpty(textOf(c, "cardholderName")),
                     .number = trim(textOf(c, "number")),
                     .expiryMonth = month(textOf(c, "expMonth")),
                     .expiryYear = year(textOf(c, "expYear")),
                     .cvv = nonEmpty(textOf(c, "code")),
                     .brand = nonEmpty(textOf(c, "brand")),
                     .issuer = std::nullopt,
                     .pin = std::nullopt,
                     .notes = nonEmpty(notes)});
                break;
            }
            case 4:
                item = identityItem(title, objectOf(it, "identity"), notes);
                break;
            case 5: {
                const Json& k = objectOf(it, "sshKey");
                const std::string privateKey = trim(textOf(k, "privateKey"));
                // Without a private key there is nothing to store as an SSH key, so the entry is
                // reported and left out even if it has a public key.
                if (privateKey.empty()) {
                    batch.skip(label, "the SSH key has no private key");
                    continue;
                }
                item.input.title = title;
                item.input.body = items::ItemBodyDto::sshKey(
                    {.privateKey = privateKey,
                     .passphrase = std::nullopt,
                     .publicKey = nonEmpty(textOf(k, "publicKey")),
                     .fingerprint = nonEmpty(textOf(k, "keyFingerprint")),
                     .keyType = std::nullopt,
                     .notes = nonEmpty(notes)});
                break;
            }
            default:
                batch.skip(label, "Bitwarden item type " + std::to_string(type) + " is not known");
                continue;
        }
        // This must follow the switch, because several cases assign a whole new item and would
        // wipe fields added earlier. Numbering continues from there: after a passkey with all five
        // values, the first custom field gets position 6.
        addCustomFields(item, arrayOf(it, "fields"));
        item.input.favorite = truthy(it, "favorite");
        // The folder becomes an ordinary tag. An id that is not in the folder list adds no tag and
        // gives no warning.
        if (const auto f = folders.find(textOf(it, "folderId")); f != folders.end())
            item.input.tags.push_back(f->second);
        batch.add(std::move(item), label);
    }
    return batch;
}

}  // namespace core::importers
