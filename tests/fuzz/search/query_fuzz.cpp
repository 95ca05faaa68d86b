// Fuzzes the search query language: random texts, exclusions, wildcards, kinds and ranges
// against a small real index. Nothing may crash, and every refusal must be one of the
// language's own messages or a database error that is not a syntax error: the user's text
// reaches FTS5 and GLOB only as hex tokens and wildcards, so it can never change their
// syntax. Built with g++'s sanitizers by tests/fuzz/search/run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/module_content.h"
#include "engine/library/module_writer.h"
#include "engine/search/run_search.h"
#include "engine/search/search_index.h"

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

// Whole texts: a refusal has to equal one of these exactly. A new message in the query language
// has to be added here, or the first query that draws it stops the run.
constexpr std::string_view messages[] = {
    search_too_long_text,      unknown_search_kind_text,   enter_a_word_text,
    phrase_accepts_words_text, wildcard_needs_letter_text, wildcard_too_broad_text,
    search_cancelled_text,     empty_custom_range_text,    books_reversed_text,
    chapters_reversed_text,    whole_chapters_text,
};
// These two messages go on with a varying part after the fixed start, so they are matched by their
// beginning only.
constexpr std::string_view message_prefixes[] = {invalid_custom_range_prefix,
                                                 invalid_end_chapter_prefix};

bool expected_failure(std::string const& text) {
    for (auto message : messages)
        if (text == message)
            return true;
    for (auto prefix : message_prefixes)
        if (text.starts_with(prefix))
            return true;
    // FTS5's own limits (a parser stack of bounded depth) may refuse a deep expression;
    // a syntax error would mean that typed text reached the expression as syntax.
    return text.starts_with("fts5:") && text.find("syntax") == std::string::npos;
}

// Writes a module of 75 verses (five books, three chapters each, five texts per chapter) below the
// folder and builds the index from it. A fixture that cannot be built aborts, since no query could
// then be judged. The caller owns the returned index and has to delete it.
SearchIndex* make_index(fs::path const& folder) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("fuzz", "bible", "Fuzz");
    // These codes match the verse loop below, so each verse belongs to a book that was added.
    for (auto code : {"GEN", "PSA", "MAT", "JHN", "REV"})
        content.add_book(code, code);
    // The texts give the queries something to hit: plain words, elements with one and with two
    // Strong's numbers, accented Greek, pointed Hebrew, and a line whose content itself looks like
    // wildcards and FTS5 operators.
    char const* texts[] = {
        "In the beginning God created the heaven and the earth",
        "<w strong=\"H430\">God</w> said <w strong=\"H0216 G3056\">light</w>",
        "\u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7 \u1F26\u03BD \u1F41 \u03BB\u03CC\u03B3\u03BF\u03C2",
        "\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA caf\u00E9 na\u00EFve",
        "love loved lovely lover loving lovingkindness*? [a-z] \"quoted\" NEAR(x y) AND OR NOT",
    };
    // The counter runs on across chapters and books, which keeps verse numbers within 1 to 40:
    // count 1 gives verse 2, 39 gives 40, and 40 wraps round to 1.
    std::uint32_t number = 0;
    for (auto code : {"GEN", "PSA", "MAT", "JHN", "REV"}) {
        for (std::uint32_t chapter = 1; chapter <= 3; ++chapter) {
            for (auto const* text : texts) {
                ChapterVerse verse;
                verse.reference = VerseRef(code, chapter, ++number % 40 + 1);
                verse.end_verse = verse.reference.verse;
                verse.markup = text;
                content.verses.push_back(verse);
            }
        }
    }
    // Distinct verse numbers per chapter: drop repeats the modulo made.
    std::vector<ChapterVerse> unique;
    // The first verse with a given reference is kept and the order stays as it was. Comparing each
    // verse with all kept ones is quadratic, which is no burden at 75 verses.
    for (auto& verse : content.verses) {
        bool seen = false;
        for (auto const& kept : unique)
            seen = seen || kept.reference == verse.reference;
        if (!seen)
            unique.push_back(verse);
    }
    content.verses = unique;
    auto module = write_module(folder / "modules", content);
    if (!module) {
        std::fprintf(stderr, "fixture: %s\n", module.error().render().c_str());
        std::abort();
    }
    CancelFlag cancel{false};
    auto index = build_search_index(module->string(), folder / "search", cancel, [](auto) {});
    if (!index)
        std::abort();
    return new SearchIndex(std::move(*index));
}

}  // namespace

// The optional argument is the running time in seconds. Text that atof cannot read counts as 0,
// and then no query is run.
int main(int argc, char** argv) {
    double const seconds = argc > 1 ? std::atof(argv[1]) : 60;
    // The process id in the name keeps runs that go on at the same time out of each other's
    // folder.
    auto const folder =
        fs::temp_directory_path() / ("tamsel-query-fuzz-" + std::to_string(::getpid()));
    auto* index = make_index(folder);

    // Besides ordinary words, the pieces hold operators and brackets of FTS5 and GLOB, combining
    // accents with no base letter, control characters and bytes that are not valid UTF-8.
    std::vector<std::string> const pieces = {
        "god",
        "God",
        "-god",
        "lov*",
        "*ove",
        "l?ve",
        "*",
        "?",
        "**",
        "-*",
        "-lov*",
        "H430",
        "h0430",
        "G3056",
        "-H430",
        "H",
        "\u1F00\u03C1\u03C7\u1FC7",
        "\u03BB\u03CC\u03B3\u03BF\u03C2",
        "\u05D1\u05BC\u05B0\u05E8",
        "caf\u00E9",
        "\u0301",
        "\u0301*",
        "\"",
        "\"\"",
        "(",
        ")",
        ":",
        "NEAR(",
        "AND",
        "OR",
        "NOT",
        "^",
        "+",
        "[",
        "]",
        "[a-z]*",
        "{",
        "}",
        "'",
        "\\",
        "\x01",
        "\xFF",
        "\xC3",
        " ",
        "  ",
        "\t",
        "\n",
        "\u00A0",
        "\u3000",
        "-",
        "--",
        "x616263",
        "e*",
        "*e*",
        "a",
        "the",
        "in the beginning",
        "God's",
        "twenty-one",
    };
    // The repeated entries are weights: "all" and "any" are each drawn two times in five, "phrase"
    // once in five.
    std::vector<std::string> const kinds = {"all", "any", "phrase", "all", "any"};
    std::vector<std::string> const bad_kinds = {"All", "", "bogus"};
    std::vector<std::string> const ranges = {
        "Whole Bible",
        " Torah ",
        "Wisdom",
        "One book",
        "Current chapter",
        "Foretelling",
        "Gen\u2013Deut; Matt 5\u20137",
        "Ps 1-150",
        "1 John",
        "Matt 5-+7",
        "Tanakh",
        "Apostolic Writings",
        "Pre-Canonical Scriptures",
        "Gen, Rev 1-22",
    };
    // No refusal is demanded for these. If one is accepted, its results go through the same
    // consistency check as any others.
    std::vector<std::string> const bad_ranges = {
        "Matt 7-5", "Deut-Gen",    "Gen-Exo-Lev",       "John 3:16", "Matt 5-", "",
        ",",        "whole bible", "Rev 22-4294967296", "Gen;;Exo",  "\u2014",
    };
    // The fixed seed makes the same library draw the same queries in each run; the clock decides
    // only how far the sequence gets.
    std::mt19937_64 random(20261226);
    // Gives an index from 0 to n - 1. It needs n of at least 1, because 0 - 1 wraps to the largest
    // size and the result would be no valid index.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    // Joins 0 to "most" random pieces. About one join in four has no space, so pieces also fuse
    // into new words: "-" followed by "H430" becomes "-H430".
    auto words = [&](std::size_t most) {
        std::string text;
        for (std::size_t count = pick(most + 1); count > 0; --count) {
            if (!text.empty() && pick(4) != 0)
                text += ' ';
            text += pieces[pick(pieces.size())];
            if (pick(8) == 0)  // a random byte now and then
                text.push_back(static_cast<char>(pick(256)));
        }
        // Once in 200 calls the built text is replaced by one unbroken word of 4090 to 4101
        // letters. This can strike the excluded words and the range as well as the main text.
        if (pick(200) == 0)
            text = std::string(4090 + pick(12), 'a');
        return text;
    };

    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0, refused = 0;
    CancelFlag cancel{false};
    // The clock is read once per 200 queries, so a run may pass its deadline by the rest of one
    // batch.
    while (std::chrono::steady_clock::now() < deadline) {
        for (int batch = 0; batch < 200; ++batch, ++runs) {
            Query query;
            query.text = words(pick(10) == 0 ? 120 : 8);
            query.excluded = words(3);
            query.kind =
                pick(20) == 0 ? bad_kinds[pick(bad_kinds.size())] : kinds[pick(kinds.size())];
            query.exact_accents = pick(2) == 1;
            // One draw settles the range: 0 gives random pieces, 1 a bad range, and the other 18
            // of 20 values a range from the ordinary list.
            auto const range_choice = pick(20);
            query.range = range_choice == 0   ? words(3)
                          : range_choice == 1 ? bad_ranges[pick(bad_ranges.size())]
                                              : ranges[pick(ranges.size())];
            // The current place may itself be odd: "XYZ" is no book of the fixture, and chapter 0
            // comes before its first chapter.
            query.current =
                VerseRef(pick(2) ? "JHN" : "XYZ", static_cast<std::uint32_t>(pick(4)), 1);
            query.offset = pick(3) == 0 ? pick(100) : 0;
            query.limit = pick(5) == 0 ? pick(5000) : 200;
            auto results = run_search(*index, query, cancel, [](auto) {});
            if (results) {
                std::uint64_t sum = 0;
                for (auto const& [book, count] : results->books)
                    sum += count;
                // The counts per book have to add up to the total, and at most 1000 hits may come
                // back even though the limit drawn above can reach 4999.
                if (sum != results->total || results->hits.size() > 1000) {
                    std::fprintf(stderr, "inconsistent results for %s\n", query.text.c_str());
                    std::abort();
                }
                continue;
            }
            ++refused;
            auto const text = results.error().render();
            if (!expected_failure(text)) {
                std::fprintf(stderr,
                             "unexpected failure \"%s\"\n  text: %s\n  excluded: %s\n  kind: %s\n  "
                             "range: %s\n",
                             text.c_str(), query.text.c_str(), query.excluded.c_str(),
                             query.kind.c_str(), query.range.c_str());
                std::abort();
            }
        }
    }
    // The index was built inside this folder, so it is destroyed before the folder is removed.
    // With the error code overload a failed removal does not throw, and the run still ends with
    // its report.
    delete index;
    std::error_code error;
    fs::remove_all(folder, error);
    std::printf(
        "query fuzzing: %llu queries (%llu refused with their messages) in %.0f s, no fault\n",
        static_cast<unsigned long long>(runs), static_cast<unsigned long long>(refused), seconds);
    return 0;
}
