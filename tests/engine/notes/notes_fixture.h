#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/notes/item.h"
#include "engine/notes/notes_store.h"

namespace tamsel::notes::testing {

namespace fs = std::filesystem;

// A scratch data folder per test, removed afterwards, with a clock the test can set.
class NotesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    fs::path data_folder() const { return m_root / "data"; }
    fs::path database_path() const {
        return data_folder() / "modules" / "notes" / "personal.sqlite";
    }
    // The store of the data folder, on the test's clock; the test fails when it cannot open.
    NotesStore open_store();

    // A savable study note on PSA 23:1 counted in "eng", never saved.
    static Item study_note(std::string title = "Shepherd");

    // Runs SQL on a database file through a connection of its own.
    static void run_sql(fs::path const& file, std::string_view sql);
    // One integer or text from a query on a database file.
    static std::int64_t query_number(fs::path const& file, std::string_view sql);
    static std::string query_text(fs::path const& file, std::string_view sql);

    fs::path m_root;
    std::int64_t m_now = 1'750'000'000'000;  // 2025-06-15 15:06:40 UTC
};

}  // namespace tamsel::notes::testing
