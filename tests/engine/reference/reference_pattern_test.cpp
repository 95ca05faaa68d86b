/*
 * Compares match_reference_pattern() with PCRE2 running the same pattern, so that the dedicated
 * matcher is held to the pattern's own meaning. Random texts built from awkward pieces and a list
 * of hand-picked ones go through both, and the results must agree in whether they match and in
 * each captured part. Very long texts go through the dedicated matcher alone.
 */
#include "engine/reference/reference_pattern.h"

#include <random>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

namespace tamsel {
namespace {

// The pattern run by a general backtracking engine, as the reference for the dedicated
// matcher.
class BacktrackingMatcher {
  public:
    BacktrackingMatcher() {
        int error = 0;
        PCRE2_SIZE error_offset = 0;
        // UTF and UCP make the character classes and case folding follow Unicode. DOLLAR_ENDONLY
        // keeps `$` from also matching before a final newline.
        m_code = pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(reference_pattern.data()), reference_pattern.size(),
            PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &error_offset, nullptr);
        m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
    }
    ~BacktrackingMatcher() {
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    // The object owns two raw PCRE2 pointers; a copy would free them a second time.
    BacktrackingMatcher(BacktrackingMatcher const&) = delete;
    BacktrackingMatcher& operator=(BacktrackingMatcher const&) = delete;

    bool compiled() const { return m_code && m_data; }

    // The returned views point into `text`, which must outlive them. Although the method is const,
    // each call overwrites the shared match data, so one matcher must not be used from two threads
    // at once.
    std::optional<ReferenceMatch> match(std::string_view text) const {
        int groups = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                 0, m_data, nullptr);
        // Negative values cover errors as well as a plain mismatch. Text that is not valid UTF-8
        // ends here too, so the dedicated matcher is expected to refuse it.
        if (groups < 0)
            return std::nullopt;
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_data);
        auto group = [&](int index) -> std::optional<std::string_view> {
            // The returned count is one more than the highest group that was set, so trailing
            // unset groups lie beyond it, while an unset group below it is marked PCRE2_UNSET.
            if (index >= groups || ovector[2 * index] == PCRE2_UNSET)
                return std::nullopt;
            // Offsets come in pairs of start and end. In `John 3` the chapter is group 2, with
            // ovector[4] = 5 and ovector[5] = 6, which gives one byte from position 5.
            return text.substr(ovector[2 * index], ovector[2 * index + 1] - ovector[2 * index]);
        };
        return ReferenceMatch{*group(1), *group(2), group(3), group(4)};
    }

  private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_data = nullptr;
};

void expect_same(std::optional<ReferenceMatch> const& ours,
                 std::optional<ReferenceMatch> const& expected) {
    ASSERT_EQ(ours.has_value(), expected.has_value());
    if (!ours)
        return;
    EXPECT_EQ(ours->book, expected->book);
    EXPECT_EQ(ours->chapter, expected->chapter);
    EXPECT_EQ(ours->verse, expected->verse);
    EXPECT_EQ(ours->end_verse, expected->end_verse);
}

TEST(ReferencePattern, AgreesWithABacktrackingEngine) {
    BacktrackingMatcher backtracking;
    ASSERT_TRUE(backtracking.compiled());
    // Pieces chosen to hit every class of the pattern and the places where they overlap:
    // spaces that may separate verses or belong to the book, digits that may end the book,
    // Unicode white space and digits, case-folded letters, and bytes that are not UTF-8.
    std::vector<std::string> const pieces = {
        "1",      "2",      "6",      "7", "0", "9",    "a",    "J",  "n",      "Ps",
        "s",      " ",      "  ",     ":", "-", ".",    "\t",   "\n", "\u00A0", "\u2003",
        "\u0661", "\u212A", "\u017F", "x", "_", "\xFF", "\xC3", "151"};
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(20260101);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        for (std::size_t count = length(random); count > 0; --count)
            text += pieces[piece(random)];
        SCOPED_TRACE(text);
        expect_same(match_reference_pattern(text), backtracking.match(text));
        // A failed ASSERT in expect_same() leaves only that helper, so the loop has to stop
        // itself; otherwise one fault could be reported for thousands of texts.
        if (testing::Test::HasFailure())
            return;
    }
}

TEST(ReferencePattern, AgreesOnHandPickedTexts) {
    BacktrackingMatcher backtracking;
    ASSERT_TRUE(backtracking.compiled());
    std::string_view const texts[] = {
        "Psalm 151 1:1", "John 3 16 17", "a1 2 3", "a 1 : 2 - 3 ", "1 a 1", "6a1",    "a1:2:3",
        "a 1  2",        "a1 :2",        "a1: 2-", "a1-2",         "A.1",   "a 1 -2", "1\u00A0a 2",
    };
    for (auto text : texts) {
        SCOPED_TRACE(text);
        expect_same(match_reference_pattern(text), backtracking.match(text));
    }
}

// Texts that make a backtracking engine retry every split of a long run finish at once here.
TEST(ReferencePattern, LongHostileTextsFinish) {
    std::string const digits(1 << 20, '1');
    EXPECT_FALSE(match_reference_pattern("a" + digits + ":"));
    EXPECT_FALSE(match_reference_pattern("a" + digits + "-"));
    EXPECT_FALSE(match_reference_pattern("a" + std::string(1 << 20, ' ') + "x"));
    auto long_book = match_reference_pattern("a" + digits + "x 1");
    ASSERT_TRUE(long_book);
    // The book is the whole run of digits plus the `a` before it and the `x` after it, hence 2
    // more.
    EXPECT_EQ(long_book->book.size(), digits.size() + 2);
    auto long_chapter = match_reference_pattern("a" + digits);
    ASSERT_TRUE(long_chapter);
    EXPECT_EQ(long_chapter->chapter.size(), digits.size());
}

}  // namespace
}  // namespace tamsel
