// 1Password 8's export: a ZIP holding export.attributes, export.data (the
// accounts, their vaults and items as JSON) and files/<documentId>__<name>
// for every attached file and document.

#include <map>
#include <set>

#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/onepassword_fields.h"
#include "vault_core/importers/zip_reader.h"
#include "vault_core/items/items.h"

namespace core::importers {
namespace {

using onepassword::Field;

// A section field's value: {"string": "..."}, {"concealed": "..."},
// {"email": {"email_address": "..."}}, {"monthYear": 202512}, ...
std::pair<std::string, std::string> valueOf(const Json& v) {
    // Besides covering plain values, this keeps begin() below from being read on an empty object.
    if (!v.is_object() || v.empty())
        return {textOf(v), "text"};
    // Only the first key is looked at, and it names the kind of the value: {"concealed": "x"}
    // gives "x" with the type "concealed".
    const auto first = v.begin();
    const std::string& kind = first.key();
    const Json& inner = first.value();
    // The object check matters here and for the two kinds below: an email given as a plain string
    // falls through to the end and is kept as text.
    if (kind == "email" && inner.is_object())
        return {textOf(inner, "email_address"), "email"};
    if (kind == "address" && inner.is_object()) {
        std::string out;
        // The parts are listed by hand to fix their order on the page; blank ones are skipped.
        for (const char* part : {"street", "city", "state", "zip", "country"}) {
            const std::string p = trim(textOf(inner, part));
            if (!p.empty())
                out += (out.empty() ? "" : "\n") + p;
        }
        return {out, "multiline"};
    }
    // Only the private half is returned. read1Pux reads the public key and the rest from the
    // metadata itself.
    if (kind == "sshKey" && inner.is_object())
        return {textOf(inner, "privateKey"), "concealed"};
    if (kind == "concealed" || kind == "creditCardNumber")
        return {textOf(inner), "concealed"};
    if (kind == "totp")
        return {textOf(inner), "otp"};
    if (kind == "url")
        return {textOf(inner), "url"};
    if (kind == "phone")
        return {textOf(inner), "phone"};
    if (kind == "date")
        return {textOf(inner), "date"};
    // Also the way of month and year values: 202512 arrives as the text "202512", which buildItem
    // can read as December 2025 when it looks for a card's expiry.
    return {textOf(inner), "text"};
}

// Names a file of the archive. The id is what finds it, the name is used for messages and for the
// attachment.
struct FileRef {
    std::string documentId;
    std::string fileName;
};

std::optional<FileRef> fileRefOf(const Json& attrs) {
    if (!attrs.is_object())
        return std::nullopt;
    FileRef f{textOf(attrs, "documentId"), textOf(attrs, "fileName")};
    // Without an id there is nothing to look up, so such a reference counts as no file. An empty
    // file name is let through.
    if (f.documentId.empty())
        return std::nullopt;
    return f;
}

}  // namespace

ImportBatch read1Pux(std::span<const uint8_t> data) {
    checkImportSize(data.size(), "1Password export");
    ZipReader zip(data);
    // The check above sees only the packed size, so the unpacked JSON gets a limit of its own.
    const auto exportData = zip.read("export.data", kMaxImportBytes);
    if (!exportData) {
        throw CoreError::invalidInput(
            "not a 1Password 8 export: the file has no export.data; export again as .1pux");
    }
    const Json doc = parseJson(
        std::string_view(reinterpret_cast<const char*>(exportData->data()), exportData->size()),
        "1Password export");
    // A ZIP without export.data is the wrong file, while one whose data lacks the accounts array
    // is reported as damaged. The order of the tests matters, as indexing needs an object that has
    // the key.
    if (!doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_array())
        throw CoreError::corrupted("the 1Password export has no accounts; export it again");

    // The archive's files by document id ("files/<documentId>__<name>"), each read at most
    // once: an export names every file once, so a file named by many items is attached to the
    // first only, and a crafted archive cannot inflate one large file again and again.
    std::map<std::string, size_t> fileAt;
    for (size_t i = 0; i < zip.names().size(); ++i) {
        const std::string& name = zip.names()[i];
        // The first "__" ends the id, so later ones belong to the file name:
        // "files/abc__my__x.pdf" has its separator at 9 and gives the id "abc". The prefix itself
        // has no "__", so sep - 6 cannot go below zero.
        const size_t sep = name.find("__");
        // emplace keeps the first entry if two files carry the same id.
        if (name.starts_with("files/") && sep != std::string::npos)
            fileAt.emplace(name.substr(6, sep - 6), i);
    }
    // Holds positions in the archive and lives outside the loops, so the rule of one item per file
    // spans all vaults and accounts.
    std::set<size_t> attached;

    ImportBatch batch;
    size_t index = 0;
    for (const Json& account : doc["accounts"]) {
        for (const Json& vault : arrayOf(account, "vaults")) {
            for (const Json& it : arrayOf(vault, "items")) {
                // Runs on across vaults and accounts and counts skipped items too, so each
                // untitled item has its own number in messages.
                ++index;
                const Json& overview = objectOf(it, "overview");
                const Json& details = objectOf(it, "details");
                const std::string title = textOf(overview, "title");
                const std::string label =
                    title.empty() ? "item " + std::to_string(index) : quotedName(title);
                // Read once for two uses: trashed and deleted items are left out here, archived
                // ones are imported and marked below.
                const std::string state = textOf(it, "state");
                if (state == "trashed" || state == "deleted") {
                    batch.skip(label, "it is in 1Password's trash");
                    continue;
                }
                LoginParts login;
                std::vector<Field> fields;
                onepassword::readLoginFields(arrayOf(details, "loginFields"), login, fields);
                // The password may also stand directly in the details, outside the login fields.
                if (login.password.empty())
                    login.password = textOf(details, "password");
                for (const Json& u : arrayOf(overview, "urls"))
                    login.urls.push_back(textOf(u, "url"));
                if (login.urls.empty() && !textOf(overview, "url").empty())
                    login.urls.push_back(textOf(overview, "url"));
                std::vector<FileRef> files;
                // A document item carries its file here instead of in a section. Its kind makes it
                // a note, and the file is attached to that.
                if (auto doc = fileRefOf(objectOf(details, "documentAttributes")))
                    files.push_back(*doc);
                for (const Json& section : arrayOf(details, "sections")) {
                    for (const Json& f : arrayOf(section, "fields")) {
                        const Json& value = objectOf(f, "value");
                        // A file value never becomes a custom field, even if it has no usable id.
                        if (value.contains("file")) {
                            if (auto ref = fileRefOf(value["file"]))
                                files.push_back(*ref);
                            continue;
                        }
                        auto [text, type] = valueOf(value);
                        // The first one-time password secret goes to the login; once that is set,
                        // another stays in the list as an "otp" field.
                        if (type == "otp" && login.totp.empty()) {
                            login.totp = text;
                            continue;
                        }
                        // Only plain text is turned into multiline, so a concealed value of
                        // several lines remains concealed.
                        if (truthy(f, "multiline") && type == "text")
                            type = "multiline";
                        // One value is spread over four fields, named as buildItem expects them
                        // for an SSH key. In an item of another kind they simply become custom
                        // fields.
                        if (value.contains("sshKey")) {
                            const Json& meta = objectOf(objectOf(value, "sshKey"), "metadata");
                            fields.push_back({"private_key", textOf(f, "title"), text, type});
                            fields.push_back(
                                {"public_key", "Public key", textOf(meta, "publicKey"), "text"});
                            fields.push_back({"fingerprint", "Fingerprint",
                                              textOf(meta, "fingerprint"), "text"});
                            fields.push_back(
                                {"key_type", "Key type", textOf(meta, "keyType"), "text"});
                            continue;
                        }
                        // The id serves as the name that buildItem matches, the title is what the
                        // user sees if the field stays a custom one.
                        fields.push_back({textOf(f, "id"), textOf(f, "title"), text, type});
                    }
                }
                items::NewItem item = onepassword::buildItem(
                    onepassword::kindOf1Pux(textOf(it, "categoryUuid")), title, std::move(fields),
                    login, textOf(details, "notesPlain"));
                for (const Json& tag : arrayOf(overview, "tags"))
                    item.input.tags.push_back(textOf(tag));
                item.input.favorite = it.contains("favIndex") && it["favIndex"].is_number() &&
                                      it["favIndex"].get<double>() != 0;
                item.archived = state == "archived";
                for (const FileRef& f : files) {
                    // A file that cannot be attached costs only a warning; the item itself is
                    // still imported.
                    const auto at = fileAt.find(f.documentId);
                    if (at == fileAt.end()) {
                        batch.warn(label, "the file " + quotedName(f.fileName) +
                                              " is missing from the export");
                        continue;
                    }
                    // insert reports false in `second` if the position was there before. This
                    // comes before the read, so a file that is already attached is not unpacked
                    // again.
                    if (!attached.insert(at->second).second) {
                        batch.warn(label, "the file " + quotedName(f.fileName) +
                                              " is attached to another item already");
                        continue;
                    }
                    std::vector<uint8_t> content =
                        zip.readAt(at->second, items::kMaxAttachmentBytes);
                    // Only the last part of the name: the archive's paths never reach the disk.
                    std::string name = f.fileName;
                    // Both kinds of slash are cut, since the name may come from any system:
                    // "a/b\c.txt" gives "c.txt".
                    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
                        name = name.substr(slash + 1);
                    item.attachments.push_back({name, "", std::move(content)});
                }
                // Comes last because the item is moved away here; tags, flags and attachments have
                // to be in place by then.
                batch.add(std::move(item), label);
            }
        }
    }
    return batch;
}

}  // namespace core::importers
