/*
 * Checks how a verse reference is carried from one installed Bible to another when their verse
 * numbering differs. The fixture writes three small Bibles that hold only verses of Psalm 51, each
 * under another versification, then rescans the shared catalogue so that map_reference can find
 * them by key. The tests compare the references and the reader's message, and the error for a key
 * that is not listed.
 */
#include <gtest/gtest.h>

#include "engine/library/module_operations.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

using testing::verse;

ModuleContent psalms(std::string id, std::string versification, std::vector<std::uint32_t> verses) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(std::move(id), "bible", "Psalms");
    content.metadata.versification = std::move(versification);
    content.add_book("PSA", "Psalms");
    for (auto number : verses)
        content.verses.push_back(verse("PSA", 51, number, "Have mercy"));
    return content;
}

class PassageMapping : public testing::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        auto root = m_root / "data";
        m_english = write_module(root, psalms("english", "eng", {0, 1})).value().string();
        m_hebrew = write_module(root, psalms("hebrew", "org", {1, 2})).value().string();
        m_custom = write_module(root, psalms("custom", "source:KJV", {1})).value().string();
        // The files must exist before the rescan, which reads the folder named here; the keys kept
        // above are the paths that write_module returned.
        m_state.with_lock([&](Modules& m) { m = Modules({root}, std::nullopt, {}); }).value();
        rescan_modules(m_state).value();
    }
    Result<MappedPassage> map(std::string const& from, std::string const& to,
                              std::uint32_t verse_number) {
        return map_reference(m_state, from, to, VerseRef{"PSA", 51, verse_number});
    }

    std::string m_english, m_hebrew, m_custom;
    Guarded<Modules> m_state{Modules({}, std::nullopt, {})};
};

TEST_F(PassageMapping, CarriesVersesBetweenListedModules) {
    struct Case {
        std::string const& from;
        std::string const& to;
        std::uint32_t verse;
        std::vector<VerseRef> references;
        std::optional<std::string> message;
    };
    // The Hebrew numbering counts the psalm's title as verses 1 and 2, where the English one has
    // verse 0. So English 0 becomes two verses, and English 1 would be Hebrew 3, which the module
    // above does not hold. That case still succeeds, with no references and a message.
    Case const cases[] = {
        {m_english, m_hebrew, 0, {{"PSA", 51, 1}, {"PSA", 51, 2}}, std::nullopt},
        {m_hebrew, m_english, 1, {{"PSA", 51, 0}}, std::nullopt},
        {m_english, m_hebrew, 1, {}, "This passage does not exist in this Bible."},
        {m_english,
         m_custom,
         1,
         {{"PSA", 51, 1}},
         "Numbering correspondence is not known for these Bibles; showing the same printed "
         "reference."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        auto mapped = map(c.from, c.to, c.verse);
        ASSERT_TRUE(mapped) << mapped.error().render();
        EXPECT_EQ(mapped->references, c.references);
        EXPECT_EQ(mapped->message, c.message);
    }
}

TEST_F(PassageMapping, KeysThatAreNotListedAreNoLongerInstalled) {
    // Each side is tried in turn, since either key may be the unknown one.
    for (auto const& [from, to] :
         {std::pair{m_english, std::string("gone")}, std::pair{std::string("gone"), m_hebrew}}) {
        auto reply = map(from, to, 1);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().render(), "This module is no longer installed");
    }
}

}  // namespace
}  // namespace tamsel
