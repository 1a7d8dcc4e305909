// The credential exchange format (CXF): accounts, each with items, each item
// with a list of typed credentials ("basic-auth", "totp", "passkey", "note",
// "credit-card", "wifi", "api-key", "ssh-key", "custom-fields", ...). A field
// is an object {"fieldType", "value"}; earlier drafts wrote plain strings,
// which are read too.

#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/json_input.h"

namespace core::importers {
namespace {

// A field: {"fieldType": "string", "value": "..."} or a bare value.
std::string fieldOf(const Json& credential, std::string_view key) {
    // A missing key and a credential that is not an object both read as empty text, so callers
    // need only one test for an absent value. {"value": "ann"} and a bare "ann" both give "ann".
    if (!credential.is_object())
        return {};
    const auto it = credential.find(key);
    if (it == credential.end())
        return {};
    if (it->is_object())
        return textOf(*it, "value");
    return textOf(*it);
}

std::string otpauthOf(const Json& c, const std::string& issuer, const std::string& user) {
    const std::string secret = trim(fieldOf(c, "secret"));
    // No code can be made without a secret. The empty result passes through loginItem, whose
    // nonEmpty turns it into an absent totp.
    if (secret.empty())
        return {};
    std::string uri = "otpauth://totp/" + (issuer.empty() ? std::string("Imported") : issuer);
    if (!user.empty())
        uri += ":" + user;
    uri += "?secret=" + secret;
    if (const std::string digits = fieldOf(c, "digits"); !digits.empty())
        uri += "&digits=" + digits;
    if (const std::string period = fieldOf(c, "period"); !period.empty())
        uri += "&period=" + period;
    if (std::string alg = fieldOf(c, "algorithm"); !alg.empty()) {
        // The lambda takes an unsigned char because std::toupper is undefined for negative values,
        // which a plain char can hold.
        std::transform(alg.begin(), alg.end(), alg.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
        uri += "&algorithm=" + alg;
    }
    return uri;
}

// Sets both outputs or neither, so a card never ends up with a month but no year. Longer dates
// work too, since only the first seven characters are read: "2027-05-31" gives 5 and 2027, while
// "2027-13" changes nothing.
void monthYear(const std::string& ym, std::optional<uint8_t>& m, std::optional<uint16_t>& y) {
    // "2027-05"
    if (ym.size() >= 7 && ym[4] == '-') {
        // std::stoi throws when a part does not start with a number. Catching it here leaves the
        // expiry absent and lets the rest of the card be imported.
        try {
            const int year = std::stoi(ym.substr(0, 4));
            const int month = std::stoi(ym.substr(5, 2));
            if (month >= 1 && month <= 12 && year >= 1900 && year <= 9999) {
                m = static_cast<uint8_t>(month);
                y = static_cast<uint16_t>(year);
            }
        } catch (const std::exception&) {
        }
    }
}

// One source item can become several vault items. Sign-in data gathers in a single login, while
// passkeys, cards, networks, API keys and SSH keys each become an item in out. Notes and custom
// fields wait until the loop has ended, because only then is it known which item they belong to.
void readItem(const Json& it, ImportBatch& batch, size_t index) {
    const std::string title = textOf(it, "title");
    const std::string label = title.empty() ? "item " + std::to_string(index) : quotedName(title);
    std::vector<std::string> urls;
    for (const Json& u : arrayOf(objectOf(it, "scope"), "urls"))
        urls.push_back(textOf(u));
    std::vector<std::string> tags;
    for (const Json& t : arrayOf(it, "tags"))
        tags.push_back(textOf(t));
    const bool favorite = truthy(it, "favorite");

    LoginParts login{title, {}, {}, urls, {}, {}};
    bool isLogin = false;
    std::vector<items::NewItem> out;
    std::vector<std::pair<std::string, std::string>> extraFields;  // label, value
    std::vector<std::string> unknown;
    for (const Json& c : arrayOf(it, "credentials")) {
        const std::string type = textOf(c, "type");
        if (type == "basic-auth") {
            isLogin = true;
            login.username = fieldOf(c, "username");
            login.password = fieldOf(c, "password");
        } else if (type == "totp") {
            // A one-time password alone is enough to make the item a login, even with no user name
            // or password beside it.
            isLogin = true;
            login.totp = otpauthOf(c, textOf(c, "issuer"), textOf(c, "username"));
        } else if (type == "note") {
            login.notes = fieldOf(c, "content");
        } else if (type == "passkey") {
            items::NewItem key;
            // An untitled passkey is named after its rpId, so it does not end up as "(untitled)"
            // in ImportBatch::add.
            key.input.title = title.empty() ? textOf(c, "rpId") : title;
            key.input.body = items::ItemBodyDto::customItem({});
            // The source item's own tags are appended to this one at the end. If "passkey" is
            // among them as well, ImportBatch::add keeps it once.
            key.input.tags = {"passkey"};
            addField(key, "passkey_rp_id", textOf(c, "rpId"));
            addField(key, "passkey_credential_id", textOf(c, "credentialId"));
            addField(key, "passkey_user_handle", textOf(c, "userHandle"));
            addField(key, "passkey_private_key", textOf(c, "key"));
            addField(key, "Username", textOf(c, "username"));
            addField(key, "Display name", textOf(c, "userDisplayName"));
            out.push_back(std::move(key));
        } else if (type == "credit-card") {
            items::NewItem card;
            card.input.title = title;
            items::ItemBodyDto_CreditCard body;
            body.number = trim(fieldOf(c, "number"));
            body.cardholder = nonEmpty(fieldOf(c, "fullName"));
            body.brand = nonEmpty(fieldOf(c, "cardType"));
            body.cvv = nonEmpty(fieldOf(c, "verificationNumber"));
            body.pin = nonEmpty(fieldOf(c, "pin"));
            // The expiry members are passed by reference and stay unset if the date cannot be
            // read.
            monthYear(fieldOf(c, "expiryDate"), body.expiryMonth, body.expiryYear);
            card.input.body = items::ItemBodyDto::creditCard(std::move(body));
            out.push_back(std::move(card));
        } else if (type == "wifi") {
            items::NewItem wifi;
            wifi.input.title = title;
            std::string ssid = trim(fieldOf(c, "ssid"));
            // A network without an ssid takes the item's title in its place. Notes stay absent
            // here; a note credential of the same source item can still arrive as a "Notes" field
            // after the loop.
            wifi.input.body =
                items::ItemBodyDto::wifi({.ssid = ssid.empty() ? title : ssid,
                                          .password = nonEmpty(fieldOf(c, "passphrase")),
                                          .notes = std::nullopt});
            out.push_back(std::move(wifi));
        } else if (type == "api-key") {
            items::NewItem api;
            api.input.title = title;
            api.input.body =
                items::ItemBodyDto::apiToken({.service = nonEmpty(fieldOf(c, "keyType")),
                                              .token = trim(fieldOf(c, "key")),
                                              .endpoint = nonEmpty(fieldOf(c, "url")),
                                              .keyId = nonEmpty(fieldOf(c, "username")),
                                              .scopes = {},
                                              .expiresAt = nonEmpty(fieldOf(c, "expiryDate")),
                                              .notes = std::nullopt});
            out.push_back(std::move(api));
        } else if (type == "ssh-key") {
            const std::string key = trim(fieldOf(c, "privateKey"));
            // Nothing is put in out for a key without content. If the source item holds nothing
            // else, it is reported below as holding no credential.
            if (key.empty())
                continue;
            items::NewItem ssh;
            ssh.input.title = title;
            ssh.input.body =
                items::ItemBodyDto::sshKey({.privateKey = key,
                                            .passphrase = std::nullopt,
                                            .publicKey = std::nullopt,
                                            .fingerprint = std::nullopt,
                                            .keyType = nonEmpty(fieldOf(c, "keyType")),
                                            .notes = nonEmpty(fieldOf(c, "keyComment"))});
            out.push_back(std::move(ssh));
        } else if (type == "custom-fields") {
            for (const Json& f : arrayOf(c, "fields")) {
                const std::string name =
                    textOf(f, "label").empty() ? textOf(f, "id") : textOf(f, "label");
                // Held back rather than added at once, since the item that will receive the fields
                // may come from a later credential.
                extraFields.emplace_back(name, textOf(f, "value"));
            }
        } else if (!type.empty()) {
            unknown.push_back(type);
        }
    }
    // Picks the main item. Sign-in data gives a login, and with no other items a note or custom
    // fields give a secure note. If there is neither, the entry is skipped, naming the first
    // unsupported type if there was one.
    if (isLogin || out.empty()) {
        if (!isLogin && login.notes.empty() && extraFields.empty()) {
            batch.skip(label, unknown.empty()
                                  ? std::string("it holds no credential")
                                  : "its credential type " + unknown.front() + " is not supported");
            return;
        }
        items::NewItem main = isLogin ? loginItem(login) : noteItem(title, login.notes);
        // The main item goes to the front because the custom fields below are added to
        // out.front(). A source item with basic-auth and passkey thus gives the login first, then
        // the passkey.
        out.insert(out.begin(), std::move(main));
    } else if (!login.notes.empty()) {
        // No login or note was made to carry the note text, so it goes to the first item as a
        // field.
        addField(out.front(), "Notes", login.notes, "multiline");
    }
    // out holds at least one item by now, as front() requires: it either had one already or has
    // just received the main item.
    for (const auto& [name, value] : extraFields)
        addField(out.front(), name, value);
    for (const auto& type : unknown)
        batch.warn(label, "its credential of type " + type + " is not supported and was left out");
    // Items split from one source share its favorite mark, tags and label, so a warning about any
    // of them names the same entry.
    for (auto& item : out) {
        item.input.favorite = favorite;
        for (const auto& t : tags)
            item.input.tags.push_back(t);
        batch.add(std::move(item), label);
    }
}

}  // namespace

ImportBatch readCredentialExchange(std::string_view text) {
    const Json doc = parseJson(text, "credential exchange data");
    if (!doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_array()) {
        throw CoreError::invalidInput("not credential exchange data: it has no account list");
    }
    ImportBatch batch;
    size_t index = 0;
    for (const Json& account : doc["accounts"]) {
        // The count runs on across accounts. After a first account with two items, the first item
        // of the second account is "item 3".
        for (const Json& item : arrayOf(account, "items"))
            readItem(item, batch, ++index);
    }
    return batch;
}

}  // namespace core::importers
