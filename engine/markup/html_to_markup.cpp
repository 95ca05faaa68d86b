#include "engine/markup/html_to_markup.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/result.h"
#include "base/text.h"
#include "engine/markup/stored_markup.h"
#include "engine/markup/xml_content.h"

namespace tamsel {
namespace {

// A tag of the source: a less-than sign, anything but a greater-than sign (line breaks
// included), and a greater-than sign.
constexpr std::string_view tag_pattern = "(?s)<[^>]*>";

struct FreeCode {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct FreeMatchData {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled on first use and shared read-only by every thread; each call has its own match
// data. The pattern is fixed, so a failure to compile it is a fault of the program.
pcre2_code const& tag_regex() {
    static std::unique_ptr<pcre2_code, FreeCode> const code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(tag_pattern.data()),
                                             tag_pattern.size(), 0, &error, &offset, nullptr);
        if (!compiled) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            must_fail("pcre2_compile(tag_pattern)", reinterpret_cast<char const*>(message),
                      __FILE__, __LINE__);
        }
        // Without JIT support the interpreter serves the same pattern.
        pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
        return std::unique_ptr<pcre2_code, FreeCode>(compiled);
    }();
    return *code;
}

struct Tag {
    std::size_t begin;
    std::size_t end;
};

class TagFinder {
  public:
    explicit TagFinder(std::string_view source)
        : m_source(source), m_data(pcre2_match_data_create(1, nullptr)) {}

    std::optional<Tag> next(std::size_t from) {
        // A tag needs a greater-than sign after its less-than sign; looking for one first
        // keeps the search linear on text full of stray less-than signs.
        if (from >= m_source.size() ||
            !std::memchr(m_source.data() + from, '>', m_source.size() - from))
            return std::nullopt;
        int found = pcre2_match(&tag_regex(), reinterpret_cast<PCRE2_SPTR>(m_source.data()),
                                m_source.size(), from, 0, m_data.get(), nullptr);
        if (found < 0)
            return std::nullopt;
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(m_data.get());
        return Tag{ovector[0], ovector[1]};
    }

  private:
    std::string_view m_source;
    std::unique_ptr<pcre2_match_data, FreeMatchData> m_data;
};

struct TagMapping {
    std::string_view source;
    std::string_view element;
};

constexpr TagMapping tag_table[] = {
    {"b", "b"},   {"strong", "b"}, {"i", "i"},  {"em", "i"}, {"p", "p"},
    {"br", "br"}, {"h1", "h"},     {"h2", "h"}, {"h3", "h"}, {"small", "sc"},
};

// Elements that browsers lay out as blocks and that the stored markup has no element for.
// Dropping one must not join the words before and after it ("H3968<hr>Derivation").
constexpr std::string_view dropped_blocks[] = {
    "address", "article", "aside", "blockquote", "caption",  "center",     "dd",      "details",
    "dir",     "div",     "dl",    "dt",         "fieldset", "figcaption", "figure",  "footer",
    "form",    "h4",      "h5",    "h6",         "header",   "hgroup",     "hr",      "li",
    "main",    "menu",    "nav",   "ol",         "pre",      "section",    "summary", "table",
    "tbody",   "td",      "tfoot", "th",         "thead",    "tr",         "ul",
};

bool is_dropped_block(std::string_view name) {
    std::string lowered = ascii_lowercase(name);
    return std::ranges::find(dropped_blocks, lowered) != std::end(dropped_blocks);
}

// The markup element for a source tag name. The names of the table are ASCII and no other
// character lower-cases to one of their letters, so ASCII lower-casing finds exactly what
// full Unicode lower-casing would.
std::optional<std::string_view> element_for(std::string_view name) {
    std::string lowered = ascii_lowercase(name);
    for (auto const& mapping : tag_table)
        if (mapping.source == lowered)
            return mapping.element;
    return std::nullopt;
}

struct ParsedTag {
    bool closing;
    std::string_view name;
};

ParsedTag parse_tag(std::string_view text) {
    while (!text.empty() && text.front() == '<')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '>')
        text.remove_suffix(1);
    text = trim(text);
    bool closing = text.starts_with('/');
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size()) {
        if (text[end] == '/')
            break;
        auto decoded = decode_utf8(text, end);
        if (decoded && is_white_space(decoded->code_point))
            break;
        end += decoded ? decoded->length : 1;
    }
    return {closing, text.substr(0, end)};
}

class TextGatherer : public XmlContentHandler {
  public:
    void start_element(std::string_view, bool, std::span<XmlAttribute const>) override {}
    void end_element(std::string_view) override {}
    void text(std::string_view text) override { m_text.append(text); }
    std::string take() { return std::move(m_text); }

  private:
    std::string m_text;
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos;) {
        out.append(text, start, found - start);
        out.append(to);
        start = found + from.size();
    }
    if (start == 0)
        return;
    out.append(text, start);
    text = std::move(out);
}

class Converter {
  public:
    std::string run(std::string_view source) {
        TagFinder finder(source);
        std::size_t position = 0;
        while (auto tag = finder.next(position)) {
            append_text(source.substr(position, tag->begin - position));
            append_tag(source.substr(tag->begin, tag->end - tag->begin));
            position = tag->end;
        }
        append_text(source.substr(position));
        while (!m_open.empty())
            close_innermost();
        return std::move(m_out);
    }

  private:
    void append_text(std::string_view run) {
        if (run.empty())
            return;
        auto const text = decode_text_run(run);
        // White space alone between two blocks is not the start of a new line's text.
        if (!trim(text).empty()) {
            write_pending_break();
            m_at_line_start = false;
        }
        m_out += escape_markup(text);
    }

    void write_pending_break() {
        if (m_break_pending && !m_at_line_start) {
            m_out += "<br/>";
            m_at_line_start = true;
        }
        m_break_pending = false;
    }

    void close_innermost() {
        m_out += "</";
        m_out += m_open.back();
        m_out += '>';
        --m_open_count[m_open.back()];
        m_open.pop_back();
    }

    void append_tag(std::string_view text) {
        auto tag = parse_tag(text);
        auto element = element_for(tag.name);
        if (!element) {
            // The break is written before the next text, so blocks that follow one another,
            // or end the source, give no empty lines.
            if (is_dropped_block(tag.name))
                m_break_pending = true;
            return;
        }
        // A new line starts after a break and inside a new paragraph or heading; after the end
        // of one, words that follow would run on in plain text.
        if (*element == "br" || ((*element == "p" || *element == "h") && !tag.closing)) {
            m_break_pending = false;
            m_at_line_start = true;
        } else if (!tag.closing) {
            write_pending_break();
        }
        if (*element == "br") {
            m_out += "<br/>";
            return;
        }
        if (tag.closing) {
            // Counting the open elements of each kind keeps closing tags that match nothing
            // from searching a deep stack.
            if (m_open_count[*element] == 0)
                return;
            for (std::size_t index = m_open.size(); index-- > 0;) {
                if (m_open[index] != *element)
                    continue;
                while (m_open.size() > index)
                    close_innermost();
                return;
            }
            return;
        }
        // Past the depth that stored markup allows, tags are dropped and their text flows on
        // in the innermost element, so that the result still passes the validator.
        if (m_open.size() == markup_depth_limit)
            return;
        m_out += '<';
        m_out += *element;
        m_out += '>';
        m_open.push_back(*element);
        ++m_open_count[*element];
    }

    std::string m_out;
    // Whether the output ends where a line starts (the start, a break, the start of a
    // paragraph or a heading), and whether a dropped block asks for a break before the next
    // text.
    bool m_at_line_start = true;
    bool m_break_pending = false;
    std::vector<std::string_view> m_open;
    std::map<std::string_view, std::size_t> m_open_count;
};

}  // namespace

std::string decode_text_run(std::string_view run) {
    // Without references or carriage returns, reading the run as XML gives back the run
    // itself whether or not it is well-formed.
    // Two scans for one byte each: a scan for a set of bytes compares each byte of the run with
    // the set in turn, which dominated the conversion of large books.
    if (run.find('&') == std::string_view::npos && run.find('\r') == std::string_view::npos)
        return std::string(run);
    std::string text(run);
    replace_all(text, "&nbsp;", " ");
    std::string copy = text;
    replace_all(copy, "<", "&lt;");
    TextGatherer gatherer;
    if (!read_xml_content(copy, "r", gatherer))
        return text;
    return gatherer.take();
}

std::string html_to_markup(std::string_view source) {
    return Converter().run(source);
}

}  // namespace tamsel
