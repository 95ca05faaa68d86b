/*
 * Gives the library tests a private temporary folder, sample module content and direct SQLite
 * access to module files. The fixture class makes the folder before a test body runs and removes
 * it afterwards. The SQL helpers open their own short-lived connection per call, apart from the
 * module code under test, so a test can alter a file or read back what is stored. Failures are
 * recorded as non-fatal expectations, because these helpers return values or run in a constructor.
 */
#include "tests/engine/library/library_fixture.h"

#include <unistd.h>
#include <algorithm>

#include <sqlite3.h>

#include "platform/files.h"

namespace tamsel::testing {

void LibraryTest::SetUp() {
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's full name keep test programs running side by side out of each
    // other's folders.
    m_root = fs::temp_directory_path() / ("tamsel-library-" + std::to_string(::getpid()) + "-" +
                                          info->test_suite_name() + "-" + info->name());
    // Process ids are reused, so a folder left by an interrupted run may have this very name; it
    // is emptied before use.
    fs::remove_all(m_root);
    fs::create_directories(m_root);
}

void LibraryTest::TearDown() {
    // The fault state outlives the test object, so it is cleared here, before the removal, and
    // does not carry over into the next test.
    platform::fault::reset();
    fs::remove_all(m_root);
}

std::vector<std::string> LibraryTest::names_in(fs::path const& folder) const {
    std::vector<std::string> found;
    for (auto const& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

ModuleContent sample_bible(std::string id) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(std::move(id), "bible", "Sample Bible");
    content.add_book("GEN", "Genesis");
    content.add_book("EXO", "Exodus");
    auto first = verse("GEN", 1, 1, "In the <i>beginning</i>");
    first.paragraph = true;
    first.notes = {{"a", "footnote", "Or <i>first</i>"}, {"b", "cross", "John 1:1"}};
    first.headings = {"The Creation"};
    content.verses.push_back(std::move(first));
    content.verses.push_back(verse("GEN", 1, 2, "The earth was formless"));
    content.verses.push_back(verse("GEN", 1, 3, "Let there be light"));
    content.verses.push_back(verse("GEN", 1, 4, "God saw the light", "a"));
    content.verses.push_back(verse("GEN", 1, 4, "and divided it", "b"));
    content.verses.push_back(verse("GEN", 1, 5, "Evening and morning", "", 6));
    content.verses.push_back(verse("EXO", 1, 1, "These are the names"));
    return content;
}

namespace {

struct Connection {
    explicit Connection(fs::path const& file) {
        // sqlite3_open creates a missing file, so a wrong path passes here and shows up later as a
        // missing table.
        EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK) << file;
    }
    // Closing is needed even after a failed open, which can still leave a handle; closing a null
    // handle does nothing.
    ~Connection() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

}  // namespace

void execute_sql(fs::path const& file, std::string const& sql) {
    Connection connection(file);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(connection.db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << " in " << sql;
    sqlite3_free(message);
}

std::vector<std::string> query_column(fs::path const& file, std::string const& sql) {
    Connection connection(file);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection.db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection.db);
    std::vector<std::string> values;
    // The statement stays null when the SQL does not compile, and the result is then an empty
    // list.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        auto const* text = sqlite3_column_text(statement, 0);
        // SQLite's text pointer is valid only until the next step, so it is copied. An SQL NULL
        // becomes the word "NULL", the same as a stored text "NULL".
        values.emplace_back(text ? reinterpret_cast<char const*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
    return values;
}

// Packs three bytes at a time into 24 bits and writes them as four 6-bit digits, with '=' for
// missing bytes. "Ma" gives the group 0x4D6100, digits 19, 22 and 4, and so "TWE=".
std::string encode_base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[group & 63] : '=');
    }
    return out;
}

std::string read_fixture(std::string_view name) {
    auto bytes = platform::read_file(fs::path(TAMSEL_TEST_FIXTURES) / "library" / name);
    EXPECT_TRUE(bytes) << name;
    return bytes.value_or("");
}

}  // namespace tamsel::testing
