/*
 * Fits imported entries to what the vault accepts and stores them together. An importer builds an
 * item, often with loginItem, noteItem and addField, and passes it to ImportBatch::add, which
 * cleans and cuts it and reports losses such as a cut title through warn or skip. Both end in
 * line, which bounds the report. Once the file is read, commitImport takes over the batch, copies
 * its counts and warnings, and moves its items to the store. Text is cleaned before it is counted
 * or cut, because both steps rely on valid UTF-8.
 */
#include "vault_core/importers/import_batch.h"

#include <algorithm>

#include "base/utf8.h"
#include "vault_core/common/core_error.h"
#include "vault_core/items/items.h"

namespace core::importers {
namespace {

// What the vault accepts for one item (the limits of Items).
constexpr size_t kMaxTitleChars = 1000;
constexpr size_t kMaxTagChars = 100;
constexpr size_t kMaxTags = 200;
constexpr size_t kMaxCustomFields = 500;
// Below the vault's 1 MiB per item, leaving room for its own framing.
constexpr size_t kMaxItemBytes = 1'000'000;

// Counts the bytes that start a character; UTF-8 continuation bytes have the form 10xxxxxx. "é" is
// two bytes but counts as one.
size_t charCount(std::string_view s) {
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `n` characters of valid UTF-8.
std::string firstChars(std::string_view s, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut falls just before the start of character n + 1, so no character is split.
            // For "aéb" and n = 2 it stops at "b" and returns the first three bytes, "aé".
            if (seen == n)
                return std::string(s.substr(0, i));
            ++seen;
        }
    }
    return std::string(s);
}

// One line: control characters and line breaks become single spaces.
std::string oneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            // A run of control characters adds one space, so "a" CR LF "b" becomes "a b". Spaces
            // already in the text are not merged.
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    return trim(out);
}

}  // namespace

void checkImportSize(size_t bytes, std::string_view what) {
    if (bytes > kMaxImportBytes) {
        throw CoreError::invalidInput(
            "the " + std::string(what) +
            " is larger than 256 MiB; split the export into smaller files");
    }
}

// Bounds the memory and length of the report for a file with many bad entries. With 502 lines, 500
// are kept and 2 are counted; the skip count is kept apart and stays exact.
void ImportBatch::line(std::string text) {
    if (_warnings.size() < kMaxWarnings)
        _warnings.push_back(std::move(text));
    else
        ++_droppedWarnings;
}

void ImportBatch::skip(const std::string& label, const std::string& why) {
    ++_skipped;
    line(label + " skipped: " + why);
}

void ImportBatch::warn(const std::string& label, const std::string& what) {
    line(label + ": " + what);
}

void ImportBatch::add(items::NewItem item, const std::string& label) {
    // Going through skip counts the surplus item as skipped instead of letting it vanish from the
    // totals.
    if (_items.size() >= kMaxEntries) {
        skip(label, "an import holds at most 200000 items");
        return;
    }
    items::ItemInput& in = item.input;
    // cleanText must run first: it repairs the UTF-8 that charCount and firstChars depend on.
    in.title = oneLine(cleanText(in.title));
    if (in.title.empty())
        in.title = "(untitled)";
    if (charCount(in.title) > kMaxTitleChars) {
        in.title = firstChars(in.title, kMaxTitleChars);
        warn(label, "the title was cut to 1000 characters");
    }
    if (in.subtitle) {
        in.subtitle = oneLine(cleanText(*in.subtitle));
        if (in.subtitle->empty())
            in.subtitle.reset();
        else
            in.subtitle = firstChars(*in.subtitle, kMaxTitleChars);
    }
    std::vector<std::string> tags;
    for (const auto& raw : in.tags) {
        std::string tag = oneLine(cleanText(raw));
        // Compared after cleaning, so "Work" and " Work " give one tag, while "work" stays
        // separate.
        if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end())
            continue;
        if (charCount(tag) > kMaxTagChars) {
            tag = firstChars(tag, kMaxTagChars);
            warn(label, "a tag was cut to 100 characters");
        }
        // Tested after blanks and duplicates have been passed over, so only tags that would be
        // stored count toward the limit. The break keeps this to one warning per item.
        if (tags.size() == kMaxTags) {
            warn(label, "tags beyond the first 200 were left out");
            break;
        }
        tags.push_back(std::move(tag));
    }
    in.tags = std::move(tags);
    std::vector<items::CustomFieldDto> fields;
    for (auto& f : in.customFields) {
        f.key = oneLine(cleanText(f.key));
        if (f.key.empty())
            f.key = "field";
        f.key = firstChars(f.key, kMaxTitleChars);
        // Measured in bytes, unlike titles and tags. An oversized field is dropped before the
        // count check, so it does not use up one of the 500 places.
        if (f.value.size() > kMaxValueBytes) {
            warn(label,
                 "the field " + quotedName(f.key) + " is larger than 256 KiB and was left out");
            continue;
        }
        if (fields.size() == kMaxCustomFields) {
            warn(label, "custom fields beyond the first 500 were left out");
            break;
        }
        // The position set by addField is not renumbered, so a dropped field leaves a gap: 1, 3
        // after losing the second.
        fields.push_back(std::move(f));
    }
    in.customFields = std::move(fields);
    // Measured after the cuts above, so an item that was too large because of one huge field can
    // still fit. Attachments are not part of in and have their own limit below.
    if (wire::encoded(in).size() > kMaxItemBytes) {
        skip(label, "it is larger than 1 MiB");
        return;
    }
    std::erase_if(item.attachments, [&](const items::NewAttachment& a) {
        if (a.content.size() <= items::kMaxAttachmentBytes)
            return false;
        warn(label, "the attachment " + quotedName(a.fileName) +
                        " is larger than 50 MiB and was left out");
        return true;
    });
    for (auto& a : item.attachments) {
        // A name, never a path: whatever later saves the file gets the last part only.
        a.fileName = oneLine(cleanText(a.fileName));
        if (const size_t slash = a.fileName.find_last_of("/\\"); slash != std::string::npos)
            a.fileName = a.fileName.substr(slash + 1);
        if (a.fileName.empty() || a.fileName == "." || a.fileName == "..")
            a.fileName = "attachment";
        // The limit is in bytes but whole characters are removed, one per pass. 128 times "é" is
        // 256 bytes; one pass leaves 127 characters in 254 bytes.
        while (a.fileName.size() > 255)
            a.fileName = firstChars(a.fileName, charCount(a.fileName) - 1);
        a.mimeType = oneLine(cleanText(a.mimeType)).substr(0, 255);
    }
    _items.push_back(std::move(item));
}

ImportResultDto commitImport(items::Items& items, ImportBatch batch) {
    ImportResultDto out;
    // The counts are read before the items are moved out of the batch below. If createItems
    // throws, no result is returned, so these numbers are never reported for a failed import.
    out.imported = static_cast<uint32_t>(batch.size());
    out.skipped = batch.skipped();
    out.warnings = batch.warnings();
    if (batch.droppedWarnings() > 0) {
        out.warnings.push_back("… " + std::to_string(batch.droppedWarnings()) +
                               " more lines left out");
    }
    if (!batch.items().empty())
        items.writes().createItems(std::move(batch.items()), std::nullopt);
    return out;
}

std::string trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

std::string cleanText(std::string_view s) {
    std::string valid = base::isValidUtf8(s) ? std::string(s) : base::sanitizeUtf8(s);
    // Dropping single bytes cannot damage a character here: in valid UTF-8 every byte of a
    // multi-byte character is 0x80 or above. That is why the repair comes first.
    std::erase_if(valid, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
    });
    return valid;
}

// The value returned is the cleaned and trimmed text, not the original.
std::optional<std::string> nonEmpty(std::string_view s) {
    std::string t = trim(cleanText(s));
    if (t.empty())
        return std::nullopt;
    return t;
}

std::string quotedName(std::string_view title) {
    std::string t = oneLine(cleanText(title));
    // Counted in characters, so a title of 61 is shown as its first 60 and an ellipsis.
    if (charCount(t) > 60)
        t = firstChars(t, 60) + "…";
    return "“" + t + "”";
}

// Peels off the scheme, then the path, then the user part, then the port: "user@Host:8443/path"
// gives "host". The path has to go before the search for '@', since a path may contain one too.
std::string hostOf(std::string_view url) {
    std::string u = trim(url);
    const size_t scheme = u.find("://");
    if (scheme != std::string::npos)
        u = u.substr(scheme + 3);
    const size_t end = u.find_first_of("/?#");
    if (end != std::string::npos)
        u = u.substr(0, end);
    if (const size_t at = u.rfind('@'); at != std::string::npos)
        u = u.substr(at + 1);
    // A bracketed IPv6 address has colons of its own, so it is left whole, along with any port
    // after it.
    if (!u.empty() && u.front() != '[') {
        if (const size_t colon = u.find(':'); colon != std::string::npos)
            u = u.substr(0, colon);
    }
    std::transform(u.begin(), u.end(), u.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return u;
}

// Only the value is cleaned here; ImportBatch::add cleans the key later.
items::CustomFieldDto customField(std::string key, std::string value, std::string type,
                                  uint32_t position) {
    return items::CustomFieldDto{std::move(key), cleanText(value), std::move(type), position};
}

items::NewItem loginItem(const LoginParts& p) {
    items::NewItem item;
    std::string title = trim(cleanText(p.title));
    if (title.empty() && !p.urls.empty())
        title = hostOf(p.urls.front());
    // Reached when there is no URL or the first one yields no host. If the user name is blank too,
    // ImportBatch::add supplies "(untitled)".
    if (title.empty())
        title = trim(cleanText(p.username));
    item.input.title = std::move(title);
    items::ItemBodyDto_Login login;
    login.username = nonEmpty(p.username);
    // Not passed through nonEmpty, which would trim it: spaces at either end can be part of a
    // password.
    if (!p.password.empty())
        login.password = cleanText(p.password);
    for (const auto& url : p.urls) {
        if (auto u = nonEmpty(url))
            login.urls.push_back(items::LoginUrlDto{*u, items::UrlMatchModeDto::baseDomain});
    }
    login.totp = nonEmpty(p.totp);
    login.notes = nonEmpty(p.notes);
    if (login.username)
        item.input.subtitle = login.username;
    item.input.body = items::ItemBodyDto::login(std::move(login));
    return item;
}

items::NewItem noteItem(std::string title, std::string content) {
    items::NewItem item;
    item.input.title = std::move(title);
    item.input.body = items::ItemBodyDto::secureNote({.content = cleanText(content)});
    return item;
}

void addField(items::NewItem& item, std::string key, std::string value, std::string type) {
    // Trimming serves only this test; a value that passes keeps its surrounding white space.
    if (trim(value).empty())
        return;
    // Positions start at 1 and follow from the current size, so fields must be added in the order
    // they should appear.
    const auto position = static_cast<uint32_t>(item.input.customFields.size() + 1);
    item.input.customFields.push_back(
        customField(std::move(key), std::move(value), std::move(type), position));
}

}  // namespace core::importers
