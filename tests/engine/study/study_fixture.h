#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "engine/library/module_content.h"
#include "engine/library/modules.h"
#include "engine/study/study_actions.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

// A catalogue over a fresh modules folder and the built-in books (the KJV with Strong's
// numbers, both Strong's lexicons and Nave's topics), removed afterwards.
class StudyTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the module and refreshes the catalogue; returns the module's key.
    std::string write(ModuleContent const& content);
    std::string kjv() const { return (builtin_folder() / "bibles" / "kjv.bible").string(); }
    static fs::path builtin_folder();

    fs::path m_root;
    fs::path m_study_folder;
    std::unique_ptr<Modules> m_modules;
};

ChapterVerse verse(std::string book, std::uint32_t chapter, std::uint32_t number,
                   std::string markup, std::uint32_t end_verse = 0);
// A Bible of `versification` whose verses read "<id> <chapter>:<verse>".
ModuleContent numbered_bible(std::string id, std::string versification, std::string book,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>> chapters);

}  // namespace tamsel::testing
