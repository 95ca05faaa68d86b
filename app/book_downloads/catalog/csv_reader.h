#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::book_downloads {

// A table read from comma-separated values: the header row and the rows after it.
struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// Reads comma-separated values as RFC 4180 writes them: fields separated by ',', records by
// a line feed or a carriage return and line feed, '"' quoting a field, and a doubled quote
// inside quotes standing for one. Empty lines are passed over. The first record is the
// header; every record must have as many fields as the header, and every field must be
// UTF-8. Errors name the line: "CSV line 4 has 3 fields, but the header has 5".
// An input without any record gives an empty header.
Result<CsvTable> read_csv(std::string_view text);

}  // namespace tamsel::book_downloads
