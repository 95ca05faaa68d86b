#include "app/book_downloads/catalog/csv_reader.h"

#include "base/text.h"

namespace tamsel::book_downloads {

namespace {

class CsvScanner {
  public:
    explicit CsvScanner(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_at >= m_text.size(); }
    std::size_t line() const { return m_line; }

    // The next record; the caller has checked that input remains.
    Result<std::vector<std::string>> record() {
        std::vector<std::string> fields;
        m_record_line = m_line;
        while (true) {
            fields.push_back(TRY(field()));
            if (at_end())
                return fields;
            char separator = m_text[m_at++];
            if (separator == ',')
                continue;
            if (separator == '\r')
                ++m_at;  // field() stops at '\r' only when a '\n' follows
            ++m_line;
            return fields;
        }
    }

    // Empty lines hold no record.
    void skip_empty_lines() {
        while (!at_end()) {
            if (m_text[m_at] == '\n') {
                ++m_at;
            } else if (m_text.substr(m_at, 2) == "\r\n") {
                m_at += 2;
            } else {
                return;
            }
            ++m_line;
        }
    }

    std::size_t record_line() const { return m_record_line; }

  private:
    bool at_record_end() const { return m_text[m_at] == '\n' || m_text.substr(m_at, 2) == "\r\n"; }

    Result<std::string> field() {
        std::string value;
        if (!at_end() && m_text[m_at] == '"')
            return quoted_field();
        while (!at_end() && m_text[m_at] != ',' && !at_record_end()) {
            if (m_text[m_at] == '"')
                return failure("CSV line " + std::to_string(m_line) +
                               " has a quote inside a field that does not begin with one");
            value += m_text[m_at++];
        }
        return value;
    }

    Result<std::string> quoted_field() {
        std::size_t opened = m_line;
        std::string value;
        ++m_at;
        while (true) {
            if (at_end())
                return failure("CSV line " + std::to_string(opened) +
                               " opens a quoted field that never closes");
            char c = m_text[m_at++];
            if (c == '"') {
                if (!at_end() && m_text[m_at] == '"') {
                    value += '"';
                    ++m_at;
                    continue;
                }
                if (!at_end() && m_text[m_at] != ',' && !at_record_end())
                    return failure("CSV line " + std::to_string(m_line) +
                                   " has text after the closing quote of a field");
                return value;
            }
            if (c == '\n')
                ++m_line;
            value += c;
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_line = 1;
    std::size_t m_record_line = 1;
};

}  // namespace

Result<CsvTable> read_csv(std::string_view text) {
    CsvScanner scanner(text);
    CsvTable table;
    bool have_header = false;
    while (true) {
        scanner.skip_empty_lines();
        if (scanner.at_end())
            return table;
        auto record = TRY(scanner.record());
        auto line = std::to_string(scanner.record_line());
        for (auto const& field : record) {
            if (!is_valid_utf8(field))
                return failure("CSV line " + line + " is not valid UTF-8");
        }
        if (!have_header) {
            table.header = std::move(record);
            have_header = true;
            continue;
        }
        if (record.size() != table.header.size())
            return failure("CSV line " + line + " has " + std::to_string(record.size()) +
                           " fields, but the header has " + std::to_string(table.header.size()));
        table.rows.push_back(std::move(record));
    }
}

}  // namespace tamsel::book_downloads
