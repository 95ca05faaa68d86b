#include "engine/documents/draft.h"

#define PCRE2_CODE_UNIT_WIDTH 8

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <pcre2.h>
#include <unicode/uchar.h>

#include "base/integer.h"
#include "base/text.h"
#include "engine/documents/page_search.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {

namespace {

// A verse number at the start of a line and the verse text after it: "3 And God said",
// "3. And", "3:And".
constexpr char const* numbered_verse_pattern = R"(^\s*(\d+)(?:[.:]\s*|\s+)(.+)$)";

constexpr std::size_t paragraph_tags_size = 7;  // "<p>" and "</p>"

struct FreeCode {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct FreeMatchData {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled once per process, then shared read-only; each run has its own match data.
pcre2_code const* numbered_verse() {
    static std::unique_ptr<pcre2_code, FreeCode> const compiled = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(numbered_verse_pattern),
                          PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (!code)
            must_fail(numbered_verse_pattern, "verse pattern does not compile", __FILE__, __LINE__);
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
        return std::unique_ptr<pcre2_code, FreeCode>(code);
    }();
    return compiled.get();
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal digit as the reference pattern counts one.
bool is_decimal_digit(char32_t c) {
    return c < 0x80 ? (c >= '0' && c <= '9')
                    : u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// Whether the last character of a text is a decimal digit. Invalid bytes are no digits.
bool ends_with_digit(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    auto const decoded = decode_utf8(text, start);
    return decoded && start + decoded->length == text.size() &&
           is_decimal_digit(decoded->code_point);
}

// An optional "+" and ASCII digits whose value fits 32 bits.
std::optional<std::uint32_t> decimal_number(std::string_view text) {
    auto const number = parse_u32(text);
    return number ? std::optional(*number) : std::nullopt;
}

// A verse reference found for a line, and where the line's text begins after it.
struct Candidate {
    std::string book;
    std::uint32_t chapter = 0;
    std::uint32_t verse = 0;
    std::optional<std::uint32_t> end_verse;
    std::size_t text_start = 0;
    bool numbered = false;
};

// Whether a character may stand in a written reference other than as its one colon or
// hyphen: a letter of the book's name (the Kelvin sign and the long s fold to k and s), a
// digit, white space or a full stop.
bool may_be_in_reference(char32_t c) {
    return (c < 0x80 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == 0x212A || c == 0x17F ||
           is_decimal_digit(c) || is_white_space(c) || c == '.';
}

// The longest prefix of the line's first bytes that reads as a reference with a verse and
// is not cut inside a number. Every prefix ends on a character boundary. Prefixes that run
// past a character no reference holds (or a second colon or hyphen) cannot read as one, only
// a prefix whose trimmed text ends in a digit can, and prefixes that differ only in trailing
// white space read alike, so the parser sees few of them.
std::optional<Candidate> written_reference(std::string_view line) {
    std::vector<std::size_t> ends;
    int colons = 0;
    int hyphens = 0;
    for (std::size_t offset = 0; offset < line.size();) {
        auto const decoded = decode_utf8(line, offset);
        if (!decoded)
            break;
        char32_t const c = decoded->code_point;
        if ((c == ':' && ++colons > 1) || (c == '-' && ++hyphens > 1) ||
            (c != ':' && c != '-' && !may_be_in_reference(c)))
            break;
        offset += decoded->length;
        if (offset > draft_reference_prefix_limit)
            break;
        ends.push_back(offset);
    }
    std::string_view refused;
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        if (*end < line.size() && is_ascii_digit(line[*end]))
            continue;
        auto const prefix = trim(line.substr(0, *end));
        if (prefix.empty() || prefix == refused || !ends_with_digit(prefix))
            continue;
        auto parsed = ParsedReference::parse(prefix);
        if (!parsed || !parsed->verse) {
            refused = prefix;
            continue;
        }
        return Candidate{std::move(parsed->book),
                         parsed->chapter,
                         *parsed->verse,
                         parsed->end_verse,
                         *end,
                         false};
    }
    return std::nullopt;
}

class DraftBuilder {
  public:
    explicit DraftBuilder(std::chrono::steady_clock::time_point started)
        : m_started(started),
          m_match(pcre2_match_data_create_from_pattern(numbered_verse(), nullptr)) {
        if (!m_match)
            must_fail("pcre2_match_data_create_from_pattern", "out of memory", __FILE__, __LINE__);
    }

    Result<void> add_page(document_reader::Page const& page) {
        std::string_view text = page.text;
        while (!text.empty()) {
            auto const feed = text.find('\n');
            auto line = text.substr(0, feed);
            text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            line = trim(line);
            if (!line.empty())
                TRY(add_line(line, page));
        }
        return {};
    }

    std::vector<Draft> take_entries() { return std::move(m_entries); }

  private:
    Result<void> add_line(std::string_view line, document_reader::Page const& page) {
        if (std::chrono::steady_clock::now() - m_started >= draft_time_budget)
            return failure(draft_too_slow_text);
        if (line.size() > draft_byte_limit)
            return failure(draft_too_much_text);

        if (auto const book = resolve_book(line)) {
            m_book = std::string(*book);
            m_chapter = 0;
            return {};
        }
        if (auto heading = ParsedReference::parse(line); heading && !heading->verse) {
            m_book = std::move(heading->book);
            m_chapter = heading->chapter;
            return {};
        }
        if (!m_book.empty() && starts_with_ignoring_ascii_case(line, "chapter ")) {
            if (auto const chapter = decimal_number(trim(line.substr(8))); chapter && *chapter) {
                m_chapter = *chapter;
                return {};
            }
        }
        if (decimal_number(line))
            return push_unplaced(line, page);

        auto candidate = numbered_line(line);
        if (auto written = written_reference(line))
            candidate = std::move(written);
        if (candidate)
            return push_candidate(std::move(*candidate), line, page);

        if (!m_entries.empty() && m_chapter != 0 && !m_entries.back().reference.empty()) {
            auto const paragraph = TRY(paragraph_html(m_total, line));
            m_total += paragraph.size();
            m_entries.back().html += paragraph;
            m_entries.back().doubtful = true;
            return {};
        }
        return push_unplaced(line, page);
    }

    // A verse number at the start of the line, in the current chapter.
    std::optional<Candidate> numbered_line(std::string_view line) {
        if (m_book.empty() || m_chapter == 0)
            return std::nullopt;
        // The line was split from valid page text; the engine's own check would walk it again.
        int const matched =
            pcre2_match(numbered_verse(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                        is_valid_utf8(line) ? PCRE2_NO_UTF_CHECK : 0, m_match.get(), nullptr);
        if (matched < 3)
            return std::nullopt;
        PCRE2_SIZE const* groups = pcre2_get_ovector_pointer(m_match.get());
        auto const verse = decimal_number(line.substr(groups[2], groups[3] - groups[2]));
        if (!verse)
            return std::nullopt;
        return Candidate{m_book, m_chapter, *verse, std::nullopt, groups[4], true};
    }

    Result<void> push_candidate(Candidate candidate, std::string_view line,
                                document_reader::Page const& page) {
        auto& last = m_last_verses[{candidate.book, candidate.chapter}];
        std::uint64_t const expected = std::uint64_t(last) + 1;
        last = candidate.end_verse.value_or(candidate.verse);
        m_book = candidate.book;
        m_chapter = candidate.chapter;

        auto const text = trim(line.substr(candidate.text_start));
        Draft entry;
        entry.page = page.number;
        entry.reference = candidate.book + " " + std::to_string(candidate.chapter) + ":" +
                          std::to_string(candidate.verse);
        if (candidate.end_verse)
            entry.reference += "-" + std::to_string(*candidate.end_verse);
        entry.html = TRY(paragraph_html(m_total, text));
        entry.doubtful = (candidate.numbered && candidate.verse != expected) || page.machine_read ||
                         text.empty();
        return push_draft_entry(m_entries, m_total, std::move(entry));
    }

    // An entry without a reference, for the user to place.
    Result<void> push_unplaced(std::string_view line, document_reader::Page const& page) {
        Draft entry{page.number, {}, TRY(paragraph_html(m_total, line)), true};
        return push_draft_entry(m_entries, m_total, std::move(entry));
    }

    std::chrono::steady_clock::time_point const m_started;
    std::unique_ptr<pcre2_match_data, FreeMatchData> const m_match;

    std::string m_book;  // empty until a heading or a reference names one
    std::uint32_t m_chapter = 0;
    // The last verse an entry gave in each (book, chapter); 0 stands for none.
    std::map<std::pair<std::string, std::uint32_t>, std::uint32_t> m_last_verses;
    std::vector<Draft> m_entries;
    std::uint64_t m_total = 0;
};

}  // namespace

Result<std::string> paragraph_html(std::uint64_t total, std::string_view text) {
    auto escaped = escape_markup(text);
    if (total + escaped.size() + paragraph_tags_size > draft_byte_limit)
        return failure(draft_too_much_text);
    return "<p>" + escaped + "</p>";
}

Result<void> push_draft_entry(std::vector<Draft>& entries, std::uint64_t& total, Draft entry) {
    if (entries.size() >= draft_entry_limit)
        return failure(draft_too_many_entries_text);
    std::uint64_t const grown = total + entry.reference.size() + entry.html.size();
    if (grown > draft_byte_limit)
        return failure(draft_too_much_text);
    total = grown;
    entries.push_back(std::move(entry));
    return {};
}

Result<std::vector<Draft>> draft_from_pages(std::span<document_reader::Page const> pages,
                                            std::chrono::steady_clock::time_point started) {
    DraftBuilder builder(started);
    for (auto const& page : pages)
        TRY(builder.add_page(page));
    return builder.take_entries();
}

Result<std::vector<Draft>> build_draft(Library& library, std::string_view path) {
    auto const started = std::chrono::steady_clock::now();
    auto const pages = TRY(read_page_texts(library, path));
    return draft_from_pages(pages, started);
}

}  // namespace tamsel
