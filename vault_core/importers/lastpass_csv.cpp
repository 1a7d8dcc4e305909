// LastPass CSV exports. Secure notes carry the address "http://sn"; the ones
// LastPass structures ("NoteType:Credit Card" and so on) hold "Key:Value"
// lines in their notes column.

#include <map>

#include "vault_core/common/core_error.h"
#include "vault_core/importers/csv_reader.h"
#include "vault_core/importers/importers.h"

namespace core::importers {
namespace {

// Turns a LastPass CSV export into a batch of import items, one per data row unless the row is
// blank. The reader checks the size, parses the rows and finds the columns by header name, then
// sorts each row by its address: a note address leads to the note path, anything else becomes a
// login. On the note path the text is first parsed into a type, fields and free notes, and then
// mapped to a card, bank account, Wi-Fi or plain note item. The mapping consumes the fields it
// knows, so whatever is left over can be carried along as extra fields. Group and favourite are
// set last, the same way for every kind of item.
constexpr std::string_view kNoteUrl = "http://sn";

// A parsed note that is used up as it is mapped: what remains in the fields after the known keys
// are taken is what no typed slot claimed.
struct StructuredNote {
    std::string type;
    std::vector<std::pair<std::string, std::string>> fields;  // in file order
    std::string notes;

    // Removes the first field with this key and returns its value, or an empty string if there is
    // none. With a duplicate key, the second one stays in the list and ends up among the
    // leftovers.
    std::string take(const std::string& key) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it->first == key) {
                // The value is copied before the erase, which destroys the element and invalidates
                // the iterator; returning at once keeps the loop from using it again.
                std::string v = it->second;
                fields.erase(it);
                return v;
            }
        }
        return {};
    }
};

// "NoteType:Credit Card\nName on Card:Ann\n...\nNotes:free text" (the notes
// run to the end and may hold line breaks).
std::optional<StructuredNote> structured(const std::string& extra) {
    // The prefix must stand at the very start; otherwise the caller imports the text as an
    // ordinary note.
    if (!extra.starts_with("NoteType:"))
        return std::nullopt;
    StructuredNote note;
    size_t pos = 0;
    bool first = true;
    // For "NoteType:Credit Card\nNumber:41" the first line ends at 20 and the next starts at 21. A
    // last line without a line break gets the text size as its end, so the position moves one past
    // the size and the loop stops.
    while (pos <= extra.size()) {
        size_t end = extra.find('\n', pos);
        if (end == std::string::npos)
            end = extra.size();
        const std::string line = extra.substr(pos, end - pos);
        // Only the first colon splits the line, so a value may hold colons itself.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string key = line.substr(0, colon);
            if (first) {
                note.type = trim(line.substr(colon + 1));
            } else if (key == "Notes") {
                // The colon's offset counts from the start of the line, so the line's position is
                // added to cut from the whole text. This takes everything to the end untrimmed,
                // and the break keeps later lines from being read as fields.
                note.notes = extra.substr(pos + colon + 1);
                break;
            } else {
                note.fields.emplace_back(key, trim(line.substr(colon + 1)));
            }
        }
        first = false;
        pos = end + 1;
    }
    return note;
}

// Accepts an English month name in any case or a number of one or two digits: "March" and "03"
// both give 3, while "13" gives nothing.
std::optional<uint8_t> monthOf(const std::string& name) {
    static const char* months[] = {"january",   "february", "march",    "april",
                                   "may",       "june",     "july",     "august",
                                   "september", "october",  "november", "december"};
    std::string lower;
    for (const char c : trim(name))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (uint8_t i = 0; i < 12; ++i) {
        if (lower == months[i])
            return static_cast<uint8_t>(i + 1);
    }
    // The length limits come before the conversion because std::stoi throws on empty text and on
    // numbers too large for an int.
    if (!lower.empty() && lower.size() <= 2 && std::all_of(lower.begin(), lower.end(), ::isdigit)) {
        const int m = std::stoi(lower);
        if (m >= 1 && m <= 12)
            return static_cast<uint8_t>(m);
    }
    return std::nullopt;
}

std::optional<uint16_t> yearOf(const std::string& text) {
    const std::string t = trim(text);
    // Exactly four digits are required, so the value is at most 9999 and fits in 16 bits.
    if (t.size() != 4 || !std::all_of(t.begin(), t.end(), ::isdigit))
        return std::nullopt;
    return static_cast<uint16_t>(std::stoi(t));
}

// Takes the note by value because the mapping empties its fields.
items::NewItem fromStructured(StructuredNote note, const std::string& title) {
    items::NewItem item;
    item.input.title = title;
    if (note.type == "Credit Card") {
        items::ItemBodyDto_CreditCard card;
        card.cardholder = nonEmpty(note.take("Name on Card"));
        card.brand = nonEmpty(note.take("Type"));
        card.number = trim(note.take("Number"));
        card.cvv = nonEmpty(note.take("Security Code"));
        const std::string expiry = note.take("Expiration Date");  // "January,2027"
        if (const size_t comma = expiry.find(','); comma != std::string::npos) {
            card.expiryMonth = monthOf(expiry.substr(0, comma));
            card.expiryYear = yearOf(expiry.substr(comma + 1));
        }
        card.notes = nonEmpty(note.notes);
        item.input.body = items::ItemBodyDto::creditCard(std::move(card));
    } else if (note.type == "Bank Account") {
        items::ItemBodyDto_BankAccount bank;
        bank.bank = trim(note.take("Bank Name"));
        bank.accountType = nonEmpty(note.take("Account Type"));
        bank.routingOrSwift = nonEmpty(note.take("Routing Number"));
        // SWIFT is taken only if the routing number is blank. When both are filled in, the SWIFT
        // code stays in the fields and is kept as an extra field.
        if (!bank.routingOrSwift)
            bank.routingOrSwift = nonEmpty(note.take("SWIFT Code"));
        bank.accountNumber = nonEmpty(note.take("Account Number"));
        bank.iban = nonEmpty(note.take("IBAN Number"));
        bank.pin = nonEmpty(note.take("Pin"));
        bank.notes = nonEmpty(note.notes);
        item.input.body = items::ItemBodyDto::bankAccount(std::move(bank));
    } else if (note.type == "Wi-Fi Password") {
        items::ItemBodyDto_Wifi wifi;
        wifi.ssid = trim(note.take("SSID"));
        wifi.password = nonEmpty(note.take("Password"));
        wifi.notes = nonEmpty(note.notes);
        // An entry without a network name uses the item's title instead.
        if (wifi.ssid.empty())
            wifi.ssid = title;
        item.input.body = items::ItemBodyDto::wifi(std::move(wifi));
    } else {
        // A type we do not map keeps everything as the note's text.
        std::string content = "NoteType:" + note.type;
        for (const auto& [k, v] : note.fields)
            content.append("\n").append(k).append(":").append(v);
        if (!note.notes.empty())
            content += "\nNotes:" + note.notes;
        item.input.body = items::ItemBodyDto::secureNote({.content = cleanText(content)});
        // Returns before the leftover loop, since the fields are already in the text and would
        // otherwise appear twice.
        return item;
    }
    // Keys taken above are gone by now, so no value is stored twice. A leftover password or PIN,
    // such as a second "Password" line, is marked concealed.
    for (auto& [k, v] : note.fields)
        addField(item, k, v, k == "Password" || k == "Pin" ? "concealed" : "text");
    return item;
}

}  // namespace

ImportBatch readLastpassCsv(std::string_view text) {
    checkImportSize(text.size(), "LastPass export");
    const auto rows = readCsv(text);
    if (rows.empty())
        throw CoreError::invalidInput("the file is empty; export again from LastPass as CSV");
    const auto col = csvColumns(
        rows.front(), {"url", "username", "password", "totp", "extra", "name", "grouping", "fav"});
    // These names index the column list, so their order must match the header names passed above.
    enum { url, username, password, totp, extra, name, grouping, fav };
    // A negative index marks a missing column. Only these three are required; the others may be
    // absent, and their negative index is passed on to the cell lookup.
    if (col[url] < 0 || col[password] < 0 || col[name] < 0) {
        throw CoreError::invalidInput(
            "not a LastPass CSV export: the header needs the url, password and name columns");
    }
    ImportBatch batch;
    for (size_t i = 1; i < rows.size(); ++i) {
        const CsvRow& row = rows[i];
        // Counts from one with the header as row 1, so the first data row is "row 2".
        const std::string label = "row " + std::to_string(i + 1);
        const std::string& title = csvCell(row, col[name]);
        const std::string& notes = csvCell(row, col[extra]);
        items::NewItem item;
        if (trim(csvCell(row, col[url])) == kNoteUrl) {
            if (auto note = structured(notes))
                item = fromStructured(std::move(*note), title);
            else
                item = noteItem(title, notes);
        } else {
            LoginParts p{title,
                         csvCell(row, col[username]),
                         csvCell(row, col[password]),
                         {csvCell(row, col[url])},
                         csvCell(row, col[totp]),
                         notes};
            // The password is not trimmed, so a row whose password is only spaces still counts as
            // filled.
            if (trim(p.title).empty() && trim(p.urls.front()).empty() && trim(p.username).empty() &&
                p.password.empty()) {
                batch.skip(label, "the row is empty");
                continue;
            }
            item = loginItem(p);
        }
        const std::string group = trim(csvCell(row, col[grouping]));
        // The group becomes a single tag, unsplit even if it names a nested folder.
        if (!group.empty())
            item.input.tags.push_back(group);
        item.input.favorite = trim(csvCell(row, col[fav])) == "1";
        batch.add(std::move(item), label);
    }
    return batch;
}

}  // namespace core::importers
