#pragma once

// What every importer builds from another manager's file: the new items, in
// file order, and what it could not take. `commitImport` stores the whole
// batch in one transaction: a failure there stores nothing.
//
// Importers never throw for one bad entry: they skip it (or leave out the
// field at fault) with one warning line each. They throw CoreError for the
// file as a whole: invalidInput when it is not the format at all, corrupted
// when it is the format but damaged, invalidCredentials for a wrong password.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/items/item_types.h"
#include "wire_codec/schema/exchange_types.h"
#include "wire_codec/schema/std_side.h"

namespace core::items {
class Items;
}

namespace core::importers {

// The records this module answers with, as the bridge carries them.
using ImportResultDto = wire::schema::ImportResultDto<wire::schema::StdSide>;

// The largest file an importer reads; larger ones are refused before parsing.
inline constexpr size_t kMaxImportBytes = size_t{256} * 1024 * 1024;
// Warning lines kept in one answer; the rest are counted in a last line.
inline constexpr size_t kMaxWarnings = 500;
// The largest value of one field: longer ones are left out with a warning.
inline constexpr size_t kMaxValueBytes = size_t{256} * 1024;
// Items in one import.
inline constexpr size_t kMaxEntries = 200'000;

// Throws invalidInput when the content is larger than kMaxImportBytes.
void checkImportSize(size_t bytes, std::string_view what);

class ImportBatch {
public:
    // `label` names an entry in warnings ("entry 3", "“Bank”").
    void skip(const std::string& label, const std::string& why);
    void warn(const std::string& label, const std::string& what);
    // Skips without a line of its own (counted in one line by the caller).
    void skipQuietly() { ++_skipped; }

    // Adds an item after making it fit what the vault stores: a title that
    // is empty gets `fallbackTitle`, an over-long one is cut, control
    // characters leave titles, tags and field names, over-long values are
    // left out; each change is one warning. An item that cannot fit at all
    // is skipped.
    void add(items::NewItem item, const std::string& label);

    size_t size() const { return _items.size(); }
    uint32_t skipped() const { return _skipped; }
    const std::vector<std::string>& warnings() const { return _warnings; }
    std::vector<items::NewItem>& items() { return _items; }
    size_t droppedWarnings() const { return _droppedWarnings; }

private:
    void line(std::string text);

    std::vector<items::NewItem> _items;
    uint32_t _skipped = 0;
    std::vector<std::string> _warnings;
    size_t _droppedWarnings = 0;
};

// Stores the batch in the active vault in one transaction and answers the counts.
ImportResultDto commitImport(items::Items& items, ImportBatch batch);

// ----- helpers the importers share

// Text with surrounding white space removed.
std::string trim(std::string_view s);
// Valid UTF-8 (ill-formed sequences become U+FFFD) with control characters
// other than tab and line breaks removed.
std::string cleanText(std::string_view s);
// An optional that is absent for empty (after trimming) text.
std::optional<std::string> nonEmpty(std::string_view s);
// "“title”" for warnings, cut to 60 characters.
std::string quotedName(std::string_view title);
// The host of a URL-like text ("https://" assumed), or empty.
std::string hostOf(std::string_view url);
// A custom field.
items::CustomFieldDto customField(std::string key, std::string value, std::string type,
                                  uint32_t position);

// The parts of a login as most formats have them; empty texts are absent.
struct LoginParts {
    std::string title;
    std::string username;
    std::string password;
    std::vector<std::string> urls;
    std::string totp;
    std::string notes;
};
// A login item; `title` falls back to the first URL's host, then the user name.
items::NewItem loginItem(const LoginParts& parts);
// A secure note.
items::NewItem noteItem(std::string title, std::string content);
// Appends a custom field at the next position (empty values are left out).
void addField(items::NewItem& item, std::string key, std::string value, std::string type = "text");

}  // namespace core::importers
