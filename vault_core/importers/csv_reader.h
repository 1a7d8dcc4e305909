#pragma once

// A CSV reader for exports of other managers (RFC 4180): comma-separated,
// double quotes around fields that hold commas, quotes or line breaks, two
// quotes for one inside them, CR LF or LF line ends, a leading byte-order
// mark ignored. Malformed quoting never fails: an unclosed field runs to the
// end of the text.

#include <string>
#include <string_view>
#include <vector>

namespace core::importers {

using CsvRow = std::vector<std::string>;

// Every row, the header included; empty lines are left out.
std::vector<CsvRow> readCsv(std::string_view text);

// The positions of named columns in a header row (compared trimmed and
// ignoring ASCII case); -1 for a name that is not there.
std::vector<int> csvColumns(const CsvRow& header, const std::vector<std::string_view>& names);

// The cell at `column`, or empty text when the row is shorter or column < 0.
const std::string& csvCell(const CsvRow& row, int column);

}  // namespace core::importers
