/*
 * Derives from an item's body what other code needs: a list of named fields, the text a search
 * runs over, the main host, the passwords to scan, the web addresses and whether a one-time-code
 * seed is present. One table, addBodyFields, names the fields of each body type and marks the
 * secret ones; it feeds either a collector that keeps them all or one that passes on only
 * searchable values. Data outside that table, such as project variables, further login addresses
 * and custom fields, is added by the functions that need it. Nothing here keeps state between
 * calls.
 */
#include "vault_core/items/item_fields.h"

#include "base/ascii.h"
#include "vault_core/items/site_facts.h"
#include "vault_core/items/text_fold.h"

namespace core::items {
namespace {

// Collects fields in the order they are added and keeps those without a value, so a body type
// yields the same field names however much is filled in.
class FieldList {
public:
    // Passes the optional through unchanged: an empty string inside it still counts as a value,
    // unlike in the plain string overload. The last flag is false for built-in fields; itemFields
    // sets it to true for custom ones.
    void add(std::string name, const std::optional<std::string>& value, bool secret = false) {
        _fields.push_back({std::move(name), value, secret, false});
    }
    void add(std::string name, const std::string& value, bool secret = false) {
        // An empty string becomes "no value".
        _fields.push_back(
            {std::move(name), value.empty() ? std::nullopt : std::optional(value), secret, false});
    }
    // Numbers have no secret parameter, so a secret must be added as text. A present 0 becomes
    // "0", not a missing value.
    template <class N>
    requires std::is_integral_v<N>
    void add(std::string name, const std::optional<N>& value) {
        _fields.push_back({std::move(name),
                           value ? std::optional(std::to_string(*value)) : std::nullopt, false,
                           false});
    }
    // Moves the list out, so call it once, after the last add.
    std::vector<ItemField> take() { return std::move(_fields); }

private:
    std::vector<ItemField> _fields;
};

// The separator goes in only when something has already been written. With ", " the parts "a", "",
// "b" give "a, , b", while a leading empty part leaves no trace: "", "a" gives "a".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += separator;
        out += p;
    }
    return out;
}

// The values a search finds an item by, in the order of its fields (as FieldList lists them):
// the ones that are not secret and not empty, handed to `put` as they come instead of copied
// into a list (and the secret ones never copied at all).
template <class Put>
class SearchedFields {
public:
    // Keeps a reference, so the callable must outlive this object.
    explicit SearchedFields(Put& put) : _put(put) {}
    void add(std::string_view, const std::optional<std::string>& value, bool secret = false) {
        if (!secret && value && !value->empty())
            _put(*value);
    }
    void add(std::string_view, const std::string& value, bool secret = false) {
        if (!secret && !value.empty())
            _put(value);
    }
    template <class N>
    requires std::is_integral_v<N>
    void add(std::string_view, const std::optional<N>& value) {
        // The text is a temporary that ends with this call, so the callable must copy what it
        // wants to keep.
        if (value)
            _put(std::to_string(*value));
    }

private:
    Put& _put;
};

// Fields can be FieldList or SearchedFields; both offer the same add overloads. A secret flag set
// here therefore has two effects: it marks the field in itemFields and keeps its value out of the
// search text. Field names matter as well, because scannedPasswords picks fields by name.
template <class Fields>
void addBodyFields(Fields& f, const ItemBodyDto& body) {
    body.visit([&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ItemBodyDto_Login>) {
            f.add("username", b.username);
            f.add("password", b.password, true);
            // Only the first address becomes a field; searchText adds the others itself. A login
            // without addresses still gets a "url" field, with no value.
            f.add("url", b.urls.empty() ? std::nullopt : std::optional(b.urls.front().url));
            f.add("totp", b.totp, true);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_Password>) {
            f.add("password", b.password, true);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_SecureNote>) {
            // Because of this flag the note does not reach the search text through this table;
            // searchText adds it when asked to.
            f.add("notes", b.content, true);  // the note's text is its secret
        } else if constexpr (std::is_same_v<T, ItemBodyDto_CreditCard>) {
            f.add("cardholder", b.cardholder);
            f.add("number", b.number, true);
            f.add("expiry_month", b.expiryMonth);
            f.add("expiry_year", b.expiryYear);
            f.add("cvv", b.cvv, true);
            f.add("brand", b.brand);
            f.add("issuer", b.issuer);
            f.add("pin", b.pin, true);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_Identity>) {
            f.add("last_name", b.lastName);
            f.add("first_name", b.firstName);
            f.add("email", b.email);
            f.add("phone", b.phone);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_Wifi>) {
            f.add("ssid", b.ssid);
            f.add("password", b.password, true);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_ApiToken>) {
            f.add("service", b.service);
            f.add("token", b.token, true);
            f.add("endpoint", b.endpoint);
            f.add("key_id", b.keyId);
            // Without scopes the joined text is empty, so the field is listed without a value and
            // the search skips it.
            f.add("scopes", joined(b.scopes, ", "));
            f.add("expires_at", b.expiresAt);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_Database> ||
                             std::is_same_v<T, ItemBodyDto_Server>) {
            f.add("host", b.host);
            f.add("port", b.port);
            f.add("username", b.username);
            f.add("password", b.password, true);
            // The branch not taken is not instantiated, so each type needs only its own member
            // here.
            if constexpr (std::is_same_v<T, ItemBodyDto_Database>) {
                f.add("database", b.database);
            } else {
                f.add("protocol", b.protocol);
            }
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_SshKey>) {
            f.add("private_key", b.privateKey, true);
            f.add("passphrase", b.passphrase, true);
            f.add("public_key", b.publicKey);
            f.add("fingerprint", b.fingerprint);
            f.add("key_type", b.keyType);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_SoftwareLicense>) {
            f.add("product", b.product);
            f.add("license_key", b.licenseKey, true);
            f.add("publisher", b.publisher);
            f.add("expires_at", b.expiresAt);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_BankAccount>) {
            f.add("bank", b.bank);
            f.add("account_number", b.accountNumber, true);
            f.add("account_type", b.accountType);
            f.add("routing_or_swift", b.routingOrSwift);
            f.add("iban", b.iban, true);
            f.add("pin", b.pin, true);
            f.add("online_username", b.onlineUsername);
            f.add("online_password", b.onlinePassword, true);
            f.add("expires_at", b.expiresAt);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_Passport>) {
            f.add("last_name", b.lastName);
            f.add("first_name", b.firstName);
            f.add("number", b.number, true);
            f.add("country", b.country);
            f.add("issued_at", b.issuedAt);
            f.add("expires_at", b.expiresAt);
            f.add("date_of_birth", b.dateOfBirth);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_DriverLicense>) {
            f.add("holder_name", b.holderName);
            f.add("number", b.number, true);
            f.add("class", b.class_);
            f.add("country", b.country);
            f.add("issued_at", b.issuedAt);
            f.add("expires_at", b.expiresAt);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_EmailAccount>) {
            // The address is listed under "username", the same name a login uses, so one lookup
            // name serves both types.
            f.add("username", b.address);
            f.add("password", b.password, true);
            f.add("imap_host", b.imapHost);
            f.add("imap_port", b.imapPort);
            f.add("smtp_host", b.smtpHost);
            f.add("smtp_port", b.smtpPort);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_Membership>) {
            f.add("organization", b.organization);
            // Not marked secret, so it can be found by search, unlike a passport or licence
            // number.
            f.add("membership_number", b.membershipNumber);
            f.add("tier", b.tier);
            f.add("joined_at", b.joinedAt);
            f.add("expires_at", b.expiresAt);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_RewardProgram>) {
            f.add("program", b.program);
            f.add("member_number", b.memberNumber);
            f.add("tier", b.tier);
            f.add("points", b.points);
            f.add("notes", b.notes);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_CustomItem>) {
            f.add("notes", b.notes);
        } else {
            // A body type without a branch of its own stops the build here instead of silently
            // yielding no fields. A project's variables and environments are not fields;
            // searchText and scannedPasswords walk them directly.
            static_assert(std::is_same_v<T, ItemBodyDto_Project>);
            f.add("repo", b.repo);
            f.add("notes", b.notes);
        }
    });
}

// Exact comparison; a custom field of another type counts as plain, and its value becomes
// searchable.
bool isSecretFieldType(std::string_view type) {
    return type == "password" || type == "concealed" || type == "otp";
}

}  // namespace

// The order is title, body fields, then custom fields. It matters to findField, which returns the
// first match, so a built-in field wins over a custom one of the same name.
std::vector<ItemField> itemFields(std::string_view title, const ItemBodyDto& body,
                                  const std::vector<CustomFieldDto>& customFields) {
    FieldList f;
    f.add("title", std::string(title));
    addBodyFields(f, body);
    auto fields = f.take();
    for (const auto& c : customFields) {
        fields.push_back({c.key, c.value.empty() ? std::nullopt : std::optional(c.value),
                          isSecretFieldType(c.fieldType), true});
    }
    return fields;
}

// The exact pass covers the whole list before case is ignored. With a built-in "pin" and a custom
// "Pin", asking for "Pin" returns the custom field, while "PIN" matches neither exactly and
// returns the built-in one, which comes first. The result is a copy, including a secret value.
std::optional<ItemField> findField(const std::vector<ItemField>& fields, std::string_view name) {
    for (const auto& f : fields) {
        if (f.name == name)
            return f;
    }
    for (const auto& f : fields) {
        if (base::equalsIgnoringAsciiCase(f.name, name))
            return f;
    }
    return std::nullopt;
}

std::optional<std::string> primaryHost(const ItemBodyDto& body) {
    return body.visit([](const auto& b) -> std::optional<std::string> {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ItemBodyDto_Login>) {
            // Takes the first address that yields a host, so an unusable first entry does not hide
            // a usable second one.
            for (const auto& u : b.urls) {
                if (auto host = hostOf(u.url))
                    return host;
            }
            return std::nullopt;
        } else if constexpr (std::is_same_v<T, ItemBodyDto_EmailAccount>) {
            const size_t at = b.address.rfind('@');
            if (at == std::string::npos)
                return std::nullopt;
            return hostOf(std::string_view(b.address).substr(at + 1));
        } else if constexpr (std::is_same_v<T, ItemBodyDto_Database> ||
                             std::is_same_v<T, ItemBodyDto_Server>) {
            return hostOf(b.host);
        } else if constexpr (std::is_same_v<T, ItemBodyDto_ApiToken>) {
            return b.endpoint ? hostOf(*b.endpoint) : std::nullopt;
        } else {
            return std::nullopt;
        }
    });
}

// Gathers only passwords, not other secrets such as PINs, card codes or tokens. Duplicates are
// kept, and the returned strings are plaintext copies.
std::vector<std::string> scannedPasswords(const ItemBodyDto& body) {
    if (const auto* project = body.as<ItemBodyDto_Project>()) {
        std::vector<std::string> out;
        for (const auto& v : project->variables) {
            if (!v.secret)
                continue;
            for (const auto& value : v.values) {
                // A value that refers to another item is skipped even if it carries text of its
                // own.
                if (!value.refItemId && value.value && !value.value->empty())
                    out.push_back(*value.value);
            }
        }
        return out;
    }
    FieldList f;
    addBodyFields(f, body);
    std::vector<std::string> out;
    for (const auto& field : f.take()) {
        // Selected by name, so renaming either field in addBodyFields would drop its passwords
        // from this list without a build error.
        if ((field.name == "password" || field.name == "online_password") && field.value)
            out.push_back(*field.value);
    }
    return out;
}

// Tests only for non-blank text in a login's totp or in a custom field of type "otp"; whether the
// seed can be used is not checked.
bool hasTotpSeed(const ItemBodyDto& body, const std::vector<CustomFieldDto>& customFields) {
    auto blank = [](std::string_view s) {
        return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
    };
    if (const auto* login = body.as<ItemBodyDto_Login>();
        login && login->totp && !blank(*login->totp)) {
        return true;
    }
    for (const auto& c : customFields) {
        if (c.fieldType == "otp" && !blank(c.value))
            return true;
    }
    return false;
}

// Addresses come back as stored, not reduced to hosts, and empty ones are not filtered out. A type
// other than login or API token gives an empty list.
std::vector<std::string> webAddresses(const ItemBodyDto& body) {
    std::vector<std::string> out;
    if (const auto* login = body.as<ItemBodyDto_Login>()) {
        for (const auto& u : login->urls)
            out.push_back(u.url);
    } else if (const auto* api = body.as<ItemBodyDto_ApiToken>(); api && api->endpoint) {
        out.push_back(*api->endpoint);
    }
    return out;
}

// Builds one folded text with a line for each non-empty value. Secret fields and secret variables
// stay out; a secure note's content goes in only if withNoteText is set.
std::string searchText(const ItemSummary& summary, const ItemBodyDto& body,
                       const std::vector<CustomFieldDto>& customFields,
                       const std::vector<AttachmentDto>& attachments, bool withNoteText) {
    std::string out;
    // The newline keeps neighbouring values apart: with "ab" and "cd" stored, a search for "bc"
    // does not match across them.
    auto put = [&](std::string_view text) {
        if (text.empty())
            return;
        appendFolded(out, text);
        out.push_back('\n');
    };
    put(summary.title);
    if (summary.subtitle)
        put(*summary.subtitle);
    for (const auto& t : summary.tags)
        put(t);
    if (summary.host)
        put(*summary.host);
    // Adds the body's plain fields. The title is not part of that table, which is why it is put
    // separately above.
    SearchedFields fields(put);
    addBodyFields(fields, body);
    if (const auto* note = body.as<ItemBodyDto_SecureNote>(); note && withNoteText)
        put(note->content);
    if (const auto* login = body.as<ItemBodyDto_Login>()) {
        // Starts at 1 because the first address has already come in as the "url" field.
        for (size_t i = 1; i < login->urls.size(); ++i)
            put(login->urls[i].url);
    }
    if (const auto* project = body.as<ItemBodyDto_Project>()) {
        for (const auto& env : project->environments) {
            put(env.name);
            if (env.baseUrl)
                put(*env.baseUrl);
            for (const auto& link : env.links)
                put(link.label);
        }
        for (const auto& v : project->variables) {
            put(v.key);
            if (v.description)
                put(*v.description);
            // Placed after the key and description, so a secret variable can be found by those but
            // not by its values.
            if (v.secret)
                continue;
            for (const auto& value : v.values) {
                if (value.value)
                    put(*value.value);
            }
        }
    }
    for (const auto& c : customFields) {
        put(c.key);
        // The key of a secret custom field is still searchable; only its value is held back.
        if (!isSecretFieldType(c.fieldType))
            put(c.value);
    }
    for (const auto& a : attachments)
        put(a.fileName);
    return out;
}

// Each blank-separated term must occur somewhere in the text, in any order. The query must already
// be folded like the text, since it is not folded here. For "git  work" the terms are bytes 0 to 3
// and 5 to 9 (end excluded), and a text with only "git" fails. An empty or blank query matches
// nothing.
bool matchesAllTerms(std::string_view text, std::string_view foldedQuery) {
    bool any = false;
    size_t i = 0;
    while (i < foldedQuery.size()) {
        const size_t start = foldedQuery.find_first_not_of(" \t\r\n", i);
        if (start == std::string_view::npos)
            break;
        // For the last term find_first_of returns npos, the largest size_t, and the minimum turns
        // that into the query's end.
        const size_t end =
            std::min(foldedQuery.find_first_of(" \t\r\n", start), foldedQuery.size());
        if (!containsFolded(text, foldedQuery.substr(start, end - start)))
            return false;
        any = true;
        i = end;
    }
    // Still false if the loop met no term, which is how a blank query is refused.
    return any;
}

}  // namespace core::items
