// Fuzzes the verse mention finder and the text-piece splitter with random page texts built
// from reference-like parts, white space of every kind, letters of several scripts,
// combining marks and broken UTF-8. Nothing may crash; every mention must be a real
// reference (chapter from 1, a verse, an end verse not before it); the pieces must join to
// the whole text, and no piece may end inside a token: the search tokenizer must cut the
// text into the same tokens whole and piece by piece. Built with g++'s sanitizers by
// tests/fuzz/documents/run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/documents/verse_mentions.h"
#include "engine/search/search_tokens.h"

namespace {

using namespace tamsel;

std::string random_text(std::mt19937_64& random) {
    static char const* const parts[] = {"John",
                                        "1 John",
                                        "ii Kings",
                                        "III John",
                                        "Gen.",
                                        "Rom,",
                                        "Song of Solomon",
                                        " ",
                                        "  ",
                                        "\t",
                                        "\n",
                                        "\r\n",
                                        "\u00a0",
                                        "\u2003",
                                        "\u3000",
                                        ":",
                                        "-",
                                        "\u2013",
                                        ".",
                                        ",",
                                        "3",
                                        "16",
                                        "0",
                                        "4294967296",
                                        "iv.",
                                        "xlix.",
                                        "iiii.",
                                        "dc.",
                                        "see also",
                                        "\u05d0\u05b8",
                                        "\u03bb\u03cc\u03b3\u03bf\u03c2",
                                        "e\u0301",
                                        "\u2163",
                                        "\xff",
                                        "\xc3",
                                        "\xe2\x80",
                                        "abc",
                                        "x",
                                        "10:30",
                                        "ſ",
                                        "K"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(parts) - 1);
    std::uniform_int_distribution<int> length(0, 80);
    std::string text;
    for (int count = length(random); count > 0; --count)
        text += parts[pick(random)];
    return text;
}

[[noreturn]] void fault(std::string const& text, char const* what) {
    std::fprintf(stderr, "fault: %s\ninput:", what);
    for (unsigned char c : text)
        std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

void check(std::string const& text, std::size_t limit) {
    for (auto const& mention : find_verse_mentions(text)) {
        if (mention.chapter < 1 || !mention.verse ||
            (mention.end_verse && *mention.end_verse < *mention.verse) || mention.book.size() != 3)
            fault(text, "a mention that is no reference");
    }
    TextPieces pieces{text, limit};
    std::string joined;
    std::vector<std::string> piece_tokens;
    while (auto piece = next_text_piece(pieces)) {
        if (piece->empty())
            fault(text, "an empty piece");
        joined += *piece;
        for (auto& token : search_tokens(*piece, true))
            piece_tokens.push_back(std::move(token));
    }
    if (joined != text)
        fault(text, "the pieces do not join to the text");
    if (piece_tokens != search_tokens(text, true))
        fault(text, "a piece ends inside a token");
}

}  // namespace

int main(int argc, char** argv) {
    int const seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::mt19937_64 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> limits(0, 40);
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t inputs = 0;
    while (std::chrono::steady_clock::now() < end) {
        auto const text = random_text(random);
        check(text, limits(random));
        ++inputs;
    }
    std::printf("mentions_fuzz: %zu inputs, no fault\n", inputs);
}
