/*
 * Splits CSV text into rows in one pass, then lets importers read cells by column name instead of
 * by fixed position. csvColumns turns the header row into positions, and csvCell takes such a
 * position for each later row. A column that is not there travels as -1 from one to the other and
 * reads as empty text.
 */
#include "vault_core/importers/csv_reader.h"

#include <algorithm>

#include "vault_core/importers/import_batch.h"

namespace core::importers {

std::vector<CsvRow> readCsv(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    bool quoted = false;
    // True once the field has any content or an opening quote. A quote later in an unquoted field
    // is therefore kept as a plain character.
    bool fieldStarted = false;
    auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        // A lone comma makes two empty cells, so that row is kept.
        const bool blank = row.size() == 1 && row.front().empty();
        if (!blank)
            rows.push_back(std::move(row));
        row.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Adds a last row that has no line end. After a final line break all three tests fail, so no
    // extra row appears.
    if (fieldStarted || !row.empty() || !field.empty())
        endRow();
    return rows;
}

// Only header cells are folded, so names must be given in lower case. Header "URL, Name" asked for
// name and notes gives 1 and -1.
std::vector<int> csvColumns(const CsvRow& header, const std::vector<std::string_view>& names) {
    std::vector<std::string> folded;
    folded.reserve(header.size());
    for (const auto& cell : header) {
        std::string f = trim(cell);
        std::transform(f.begin(), f.end(), f.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        folded.push_back(std::move(f));
    }
    std::vector<int> out;
    for (const auto name : names) {
        const auto it = std::find(folded.begin(), folded.end(), name);
        out.push_back(it == folded.end() ? -1 : static_cast<int>(it - folded.begin()));
    }
    return out;
}

const std::string& csvCell(const CsvRow& row, int column) {
    // Static because a reference to it is returned.
    static const std::string empty;
    if (column < 0 || static_cast<size_t>(column) >= row.size())
        return empty;
    return row[static_cast<size_t>(column)];
}

}  // namespace core::importers
