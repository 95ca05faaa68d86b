#include "engine/import/source_database.h"

#include <sqlite3.h>

#include "base/text.h"
#include "engine/markup/html_to_markup.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"

namespace tamsel::import {

namespace {

constexpr char const* locked_text = "Locked, not opened";

std::string_view type_name(SourceQuery::Type type) {
    switch (type) {
        case SourceQuery::Type::Integer:
            return "Integer";
        case SourceQuery::Type::Real:
            return "Real";
        case SourceQuery::Type::Text:
            return "Text";
        case SourceQuery::Type::Blob:
            return "Blob";
        case SourceQuery::Type::Null:
            return "Null";
    }
    return "Null";
}

std::string utf8_fault(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto const character = decode_utf8(text, offset);
        if (!character)
            break;
        offset += character->length;
    }
    return "invalid utf-8 sequence from index " + std::to_string(offset);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// The database layer's message for the last failure. A file whose program stopped in the
// middle of a write keeps a journal beside it that must be rolled back before the file can be
// read, which a read-only connection may not do; SQLite's own words for that ("attempt to
// write a readonly database") would send the user looking for a permission fault.
Error database_error(sqlite3* db) {
    if (sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK)
        return Error(
            "The file was left in the middle of a write by its program (its -journal file lies "
            "beside it); open it once in that program, then import it again");
    return Error(sqlite3_errmsg(db));
}

}  // namespace

void SourceQuery::Finalize::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

void SourceDatabase::Close::operator()(sqlite3* db) const {
    sqlite3_close(db);
}

Result<bool> SourceQuery::step() {
    int const code = sqlite3_step(m_statement.get());
    if (code == SQLITE_ROW) {
        if (++m_budget->rows > SourceReadBudget::row_limit)
            return failure(too_many_rows_text);
        for (int column = 0; column < column_count(); ++column) {
            auto const kind = sqlite3_column_type(m_statement.get(), column);
            if (kind == SQLITE_TEXT || kind == SQLITE_BLOB)
                m_budget->bytes +=
                    static_cast<std::uint64_t>(sqlite3_column_bytes(m_statement.get(), column));
        }
        if (m_budget->bytes > SourceReadBudget::byte_limit)
            return failure(too_many_bytes_text);
        return true;
    }
    if (code == SQLITE_DONE)
        return false;
    return failure(database_error(m_db));
}

int SourceQuery::column_count() const {
    return sqlite3_column_count(m_statement.get());
}

std::string SourceQuery::column_name(int column) const {
    char const* name = sqlite3_column_name(m_statement.get(), column);
    return name ? name : "";
}

SourceQuery::Type SourceQuery::type(int column) const {
    switch (sqlite3_column_type(m_statement.get(), column)) {
        case SQLITE_INTEGER:
            return Type::Integer;
        case SQLITE_FLOAT:
            return Type::Real;
        case SQLITE_TEXT:
            return Type::Text;
        case SQLITE_BLOB:
            return Type::Blob;
        default:
            return Type::Null;
    }
}

Error SourceQuery::wrong_type(int column) const {
    char const* name = sqlite3_column_name(m_statement.get(), column);
    return Error("Invalid column type " + std::string(type_name(type(column))) +
                 " at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
}

Result<void> SourceQuery::check_index(int column) const {
    if (column < 0 || column >= column_count())
        return failure("Invalid column index: " + std::to_string(column));
    return {};
}

Result<std::string> SourceQuery::source_text_column(int column) const {
    TRY(check_index(column));
    switch (type(column)) {
        case Type::Text: {
            auto const* bytes =
                reinterpret_cast<char const*>(sqlite3_column_text(m_statement.get(), column));
            std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(
                                                     m_statement.get(), column)));
            if (!is_valid_utf8(text))
                return failure(Error("Source text is not valid Unicode", {utf8_fault(text)}));
            return text;
        }
        case Type::Blob:
            return failure(locked_text);
        default:
            return failure("Missing source text");
    }
}

std::string SourceQuery::bytes(int column) const {
    if (column < 0 || column >= column_count())
        return {};
    auto const kind = type(column);
    if (kind != Type::Text && kind != Type::Blob)
        return {};
    auto const* data =
        kind == Type::Text
            ? static_cast<void const*>(sqlite3_column_text(m_statement.get(), column))
            : sqlite3_column_blob(m_statement.get(), column);
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column));
    return data ? std::string(static_cast<char const*>(data), size) : std::string();
}

Result<std::string> SourceQuery::lossy_text(int column) const {
    TRY(check_index(column));
    auto const kind = type(column);
    if (kind != Type::Text && kind != Type::Blob)
        return failure(wrong_type(column));
    return to_valid_utf8(bytes(column));
}

Result<void> SourceQuery::bind_int64(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_statement.get(), index, value) != SQLITE_OK)
        return failure(sqlite3_errmsg(m_db));
    return {};
}

std::optional<std::string> SourceQuery::text_if_text(int column) const {
    if (column < 0 || column >= column_count() || type(column) != Type::Text)
        return std::nullopt;
    auto text = source_text_column(column);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

Result<std::int64_t> SourceQuery::integer(int column) const {
    TRY(check_index(column));
    if (type(column) != Type::Integer)
        return failure(wrong_type(column));
    return sqlite3_column_int64(m_statement.get(), column);
}

Result<std::uint64_t> SourceQuery::unsigned_integer(int column) const {
    auto const value = TRY(integer(column));
    if (value < 0)
        return failure("Integer " + std::to_string(value) + " out of range at index " +
                       std::to_string(column));
    return static_cast<std::uint64_t>(value);
}

Result<std::uint32_t> SourceQuery::u32(int column) const {
    auto const value = TRY(integer(column));
    if (value < 0 || value > 0xFFFFFFFFll)
        return failure("Integer " + std::to_string(value) + " out of range at index " +
                       std::to_string(column));
    return static_cast<std::uint32_t>(value);
}

Result<SourceDatabase> SourceDatabase::open(std::filesystem::path const& path, LockTest lock_test) {
    auto const& name = path.native();
    if (name.find('\0') != std::string::npos)
        return failure("the path contains a zero character");
    sqlite3* raw = nullptr;
    int const code = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SourceDatabase database(raw);
    if (code != SQLITE_OK)
        return failure(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code));
    sqlite3_busy_timeout(raw, 5000);
    if (sqlite3_exec(raw, "PRAGMA trusted_schema=OFF; PRAGMA query_only=ON", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        return failure(database.last_error());
    if (lock_test == LockTest::AnyCase) {
        auto query = TRY(database.query(
            "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE lower(name)='sqliteplus_license')"));
        if (!TRY(query.step()))
            return failure(database.last_error());
        bool const locked = TRY(query.integer(0)) != 0;
        if (locked)
            return failure(locked_text);
    }
    TRY(database.refuse_non_tables());
    return database;
}

Result<void> SourceDatabase::refuse_non_tables() {
    auto query =
        TRY(this->query("SELECT name FROM sqlite_master WHERE type='view' OR (type='table' AND "
                        "coalesce(sql,'') LIKE 'CREATE VIRTUAL TABLE%') ORDER BY rowid LIMIT 1"));
    if (TRY(query.step()))
        return failure("Source table " + query.lossy_text(0).value_or("") + " is not a table");
    return {};
}

Error SourceDatabase::last_error() const {
    return database_error(m_db.get());
}

Result<SourceQuery> SourceDatabase::query(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK)
        return failure(last_error());
    return SourceQuery(m_db.get(), statement, m_budget.get());
}

Result<std::vector<std::string>> SourceDatabase::table_columns(std::string_view table) {
    auto query = TRY(this->query("PRAGMA table_info(\"" + std::string(table) + "\")"));
    std::vector<std::string> columns;
    while (TRY(query.step())) {
        auto const* name =
            reinterpret_cast<char const*>(sqlite3_column_text(query.m_statement.get(), 1));
        columns.emplace_back(name ? name : "");
    }
    return columns;
}

Result<std::string> book_code_for_number(std::uint64_t number) {
    if (number == 0 || number > book_count)
        return failure("Unknown source book number");
    return std::string(book_table()[number - 1].code);
}

std::string theword_tags_to_markup(std::string_view text) {
    // Red text has no HTML tag that the converter keeps, so its spans cross the conversion
    // as two noncharacters and become elements again afterwards.
    constexpr std::string_view red_start = "\xEF\xB7\x90";  // U+FDD0
    constexpr std::string_view red_end = "\xEF\xB7\x91";    // U+FDD1
    std::string source(text);
    replace_all(source, red_start, " ");
    replace_all(source, red_end, " ");
    replace_all(source, "<FI>", "<i>");
    replace_all(source, "<Fi>", "</i>");
    replace_all(source, "<FR>", red_start);
    replace_all(source, "<Fr>", red_end);
    replace_all(source, "<FO>", "<b>");
    replace_all(source, "<Fo>", "</b>");
    replace_all(source, "<CM>", "<br/>");
    replace_all(source, "<CL>", "<br/>");
    std::string const converted = html_to_markup(source);
    std::string markup = converted;
    replace_all(markup, red_start, "<red>");
    replace_all(markup, red_end, "</red>");
    if (validate_markup(markup))
        return markup;
    // Red spans that cross other elements or are left open cannot be kept; their text is.
    markup = converted;
    replace_all(markup, red_start, "");
    replace_all(markup, red_end, "");
    return markup;
}

}  // namespace tamsel::import
