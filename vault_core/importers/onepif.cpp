// 1Password 7's interchange format: one JSON object per record, records
// separated by lines of the form "***<uuid>***". Folders are records of
// their own; items name theirs by uuid.

#include <map>

#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/onepassword_fields.h"

namespace core::importers {
namespace {

using onepassword::Field;

std::string sectionValue(const Json& f) {
    // A field without "v" has an empty value; it is not an error.
    const auto it = f.find("v");
    if (it == f.end())
        return {};
    if (it->is_object()) {  // an address: its parts, one per line
        std::string out;
        // Blank parts are left out, so the text has no empty lines: a street "Main St 1", a blank
        // state and a city "Oslo" give two lines.
        for (const auto& [k, v] : it->items()) {
            const std::string part = textOf(v);
            if (!trim(part).empty())
                out += (out.empty() ? "" : "\n") + part;
        }
        return out;
    }
    return textOf(*it);
}

std::string fieldType(const std::string& k, const std::string& name) {
    // Hidden values named "TOTP_..." are one-time password secrets. read1Pif moves the first of
    // them into the login, so "otp" is for a further one that ends up as a custom field.
    if (k == "concealed")
        return name.starts_with("TOTP_") ? "otp" : "concealed";
    if (k == "email")
        return "email";
    if (k == "URL")
        return "url";
    if (k == "phone")
        return "phone";
    if (k == "date")
        return "date";
    // Kinds that are not listed are kept as plain text, so their values are not lost.
    return "text";
}

// Collects lines until a separator and gives back the text between separators, unparsed. Blank
// stretches yield no record, so two separators in a row do no harm.
std::vector<std::string> split1Pif(std::string_view text) {
    std::vector<std::string> records;
    size_t pos = 0;
    std::string current;
    while (pos < text.size()) {
        // The last line may lack its newline. Then `end` is the size of the text, and the step to
        // end + 1 ends the loop.
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // With Windows line ends the carriage return would otherwise hide the closing stars of a
        // separator.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // The length check makes the opening and closing stars distinct. A line of just "***" both
        // starts and ends with three stars but is kept as record text.
        if (line.starts_with("***") && line.ends_with("***") && line.size() >= 6) {
            if (!trim(current).empty())
                records.push_back(std::move(current));
            // A moved-from string has no promised content, so it is emptied before the next record
            // is gathered.
            current.clear();
        } else {
            current.append(line);
            current += '\n';
        }
        pos = end + 1;
    }
    // Keeps a last record that no separator follows.
    if (!trim(current).empty())
        records.push_back(std::move(current));
    return records;
}

}  // namespace

ImportBatch read1Pif(std::string_view text) {
    checkImportSize(text.size(), "1Password export");
    const auto records = split1Pif(text);
    std::vector<Json> docs;
    size_t unreadable = 0;
    // One damaged record must not cost the user the others, so a parse failure is only counted
    // here and reported once the batch exists.
    for (const auto& r : records) {
        try {
            docs.push_back(parseJson(r, "1Password record"));
        } catch (const CoreError&) {
            ++unreadable;
        }
    }
    // Some other JSON text may well parse, so at least one record has to carry a typeName before
    // the file is accepted.
    if (docs.empty() || std::none_of(docs.begin(), docs.end(), [](const Json& d) {
            return d.is_object() && d.contains("typeName");
        })) {
        throw CoreError::invalidInput(
            "not a 1Password interchange file: pick data.1pif inside the .1pif folder");
    }
    // Folders are gathered in a pass of their own because an item can come before the folder it
    // names.
    std::map<std::string, std::string> folders;
    for (const Json& d : docs) {
        if (textOf(d, "typeName").starts_with("system.folder."))
            folders[textOf(d, "uuid")] = textOf(d, "title");
    }
    ImportBatch batch;
    for (size_t i = 0; i < unreadable; ++i)
        batch.skip("a record", "it is not valid JSON");
    size_t index = 0;
    for (const Json& d : docs) {
        // Counts parsed records, system ones included, so the number in a label such as "record 3"
        // is a position among the readable records.
        ++index;
        const std::string type = textOf(d, "typeName");
        if (type.starts_with("system."))
            continue;  // folders, tombstones of deleted items
        const std::string title = textOf(d, "title");
        const std::string label =
            title.empty() ? "record " + std::to_string(index) : quotedName(title);
        if (truthy(d, "trashed")) {
            batch.skip(label, "it is in 1Password's trash");
            continue;
        }
        const Json& secure = objectOf(d, "secureContents");
        LoginParts login;
        std::vector<Field> fields;
        onepassword::readLoginFields(arrayOf(secure, "fields"), login, fields);
        // Some records keep the password directly in secureContents rather than among the form
        // fields.
        if (login.password.empty())
            login.password = textOf(secure, "password");
        for (const Json& u : arrayOf(secure, "URLs"))
            login.urls.push_back(textOf(u, "url"));
        // The single location is only a fallback, so it is not added beside the URL list.
        if (login.urls.empty() && !textOf(d, "location").empty())
            login.urls.push_back(textOf(d, "location"));
        for (const Json& section : arrayOf(secure, "sections")) {
            for (const Json& f : arrayOf(section, "fields")) {
                const std::string name = textOf(f, "n");
                const std::string value = sectionValue(f);
                // The login holds one secret; once it is set, later ones go on as ordinary fields.
                if (name.starts_with("TOTP_") && login.totp.empty()) {
                    login.totp = value;
                    continue;
                }
                fields.push_back({name, textOf(f, "t"), value, fieldType(textOf(f, "k"), name)});
            }
        }
        // Cards and routers keep some fields at the top of secureContents.
        for (const char* key :
             {"cardholder", "ccnum", "cvv", "expiry_mm", "expiry_yy", "type", "bank",
              "network_name", "wireless_password", "firstname", "lastname", "email", "reg_code",
              "hostname", "port", "username", "database"}) {
            // These come after the section fields, so if a section also has, say, a "hostname"
            // that is not blank, buildItem takes the section's value and keeps this one as a
            // custom field.
            if (const std::string v = textOf(secure, key); !v.empty())
                fields.push_back({key, key, v, "text"});
        }
        items::NewItem item =
            onepassword::buildItem(onepassword::kindOf1Pif(type), title, std::move(fields), login,
                                   textOf(secure, "notesPlain"));
        for (const Json& tag : arrayOf(objectOf(d, "openContents"), "tags"))
            item.input.tags.push_back(textOf(tag));
        // The folder becomes a tag bearing its title. An item whose folder is not in the map gets
        // no such tag.
        if (const auto f = folders.find(textOf(d, "folderUuid")); f != folders.end())
            item.input.tags.push_back(f->second);
        // Zero or a value that is not a number means not a favorite. The key is checked first
        // because a const document cannot be indexed by a missing key.
        item.input.favorite = d.contains("faveIndex") && d["faveIndex"].is_number() &&
                              d["faveIndex"].get<double>() != 0;
        batch.add(std::move(item), label);
    }
    return batch;
}

}  // namespace core::importers
