// Validating and flattening every verse of a whole Bible: the work the module writer does
// for each verse it stores and the chapter reader for each verse it reads back. The text is
// the World English Bible in USFM from Debian's bibledit-data package, turned roughly into
// stored markup (footnotes and cross references as notes, words of Jesus in red, added
// words in italics, poetry lines as line breaks) and, for the conversion from source text,
// into HTML-like text of the kind other programs deliver.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/markup/html_to_markup.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {
namespace {

constexpr char const* usfm_folder = "/usr/share/bibledit/demo";

struct Verse {
    std::string markup;
    std::string html;
};

struct Bible {
    std::vector<Verse> verses;
    std::size_t refused = 0;  // verses whose rough markup did not validate
};

// Turns the inline part of one USFM verse into stored markup and into HTML-like text.
class VerseBuilder {
  public:
    void text(std::string_view text) {
        if (m_in_target) {
            m_target += text;
            return;
        }
        m_markup += escape_markup(text);
        for (char c : text) {
            if (c == '&')
                m_html += "&amp;";
            else if (c == '<')
                m_html += "&lt;";
            else
                m_html.push_back(c);
        }
    }

    void marker(std::string_view name, bool closing) {
        if (name == "f" || name == "x") {
            if (closing) {
                end_target();
                m_markup += "</note>";
                m_html += "</sup>";
            } else {
                m_markup += name == "f" ? R"(<note marker="+" kind="footnote">)"
                                        : R"(<note kind="cross-reference">)";
                m_html += "<sup class=\"note\">";
                m_skip_caller = true;
            }
        } else if (name == "xt" && !closing) {
            m_in_target = true;
        } else if (name == "wj") {
            m_markup += closing ? "</red>" : "<red>";
            m_html += closing ? "</span>" : "<span class=\"wj\">";
        } else if (name == "add") {
            m_markup += closing ? "</i>" : "<i>";
            m_html += closing ? "</em>" : "<em>";
        }
    }

    void line_break() {
        m_markup += "<br/>";
        m_html += "<br>";
    }

    bool skip_caller() {
        bool skip = m_skip_caller;
        m_skip_caller = false;
        return skip;
    }

    Verse take() {
        end_target();
        return {std::move(m_markup), std::move(m_html)};
    }

  private:
    void end_target() {
        if (!m_in_target)
            return;
        m_in_target = false;
        std::string_view target = m_target;
        while (!target.empty() && target.back() == ' ')
            target.remove_suffix(1);
        auto escaped = escape_markup(target);
        if (ParsedReference::parse(target))
            m_markup += "<ref target=\"" + escaped + "\">" + escaped + "</ref>";
        else
            m_markup += escaped;
        m_html += escaped;
        m_target.clear();
    }

    std::string m_markup, m_html, m_target;
    bool m_in_target = false;
    bool m_skip_caller = false;
};

void read_inline(std::string_view line, VerseBuilder& verse) {
    std::size_t position = 0;
    while (position < line.size()) {
        std::size_t slash = line.find('\\', position);
        verse.text(line.substr(position, slash - position));
        if (slash == std::string_view::npos)
            break;
        std::size_t end = slash + 1;
        while (end < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '+'))
            ++end;
        std::string_view name = line.substr(slash + 1, end - slash - 1);
        bool closing = end < line.size() && line[end] == '*';
        if (closing)
            ++end;
        else if (end < line.size() && line[end] == ' ')
            ++end;
        if (!name.empty() && name.front() == '+')
            name.remove_prefix(1);
        verse.marker(name, closing);
        if (verse.skip_caller() && line.substr(end).starts_with("+ "))
            end += 2;
        position = end;
    }
}

Bible load_bible() {
    Bible bible;
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(usfm_folder))
        if (entry.path().extension() == ".usfm")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (auto const& file : files) {
        std::ifstream in(file);
        std::optional<VerseBuilder> verse;
        auto flush = [&] {
            if (!verse)
                return;
            auto done = verse->take();
            verse.reset();
            if (validate_markup(done.markup))
                bible.verses.push_back(std::move(done));
            else
                ++bible.refused;
        };
        for (std::string line; std::getline(in, line);) {
            std::string_view text = line;
            if (text.starts_with("\\v ")) {
                flush();
                verse.emplace();
                std::size_t number_end = text.find(' ', 3);
                read_inline(number_end == std::string_view::npos ? "" : text.substr(number_end + 1),
                            *verse);
            } else if (text.starts_with("\\c ") || text.starts_with("\\s") ||
                       text.starts_with("\\d")) {
                flush();
            } else if (verse && text.starts_with("\\")) {
                // A paragraph or poetry marker continues the verse on a new line.
                std::size_t space = text.find(' ');
                verse->line_break();
                if (space != std::string_view::npos)
                    read_inline(text.substr(space + 1), *verse);
            }
        }
        flush();
    }
    return bible;
}

Bible const& bible() {
    static Bible const loaded = std::filesystem::is_directory(usfm_folder) ? load_bible() : Bible{};
    return loaded;
}

bool ready(benchmark::State& state) {
    if (bible().verses.empty()) {
        state.SkipWithError("the World English Bible in USFM (bibledit-data) is not installed");
        return false;
    }
    return true;
}

void count_verses(benchmark::State& state) {
    auto verses = static_cast<double>(bible().verses.size());
    state.counters["verses"] = verses;
    state.counters["refused"] = static_cast<double>(bible().refused);
    // Time per verse, shown in the time units of the benchmark library.
    state.counters["per_verse"] = benchmark::Counter(
        verses, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `work` on every verse of the Bible once per iteration.
template <typename Work>
void over_bible(benchmark::State& state, Work work) {
    if (!ready(state))
        return;
    for (auto _ : state)
        for (auto const& verse : bible().verses)
            work(verse);
    count_verses(state);
}

void validate_bible(benchmark::State& state) {
    over_bible(state,
               [](Verse const& verse) { benchmark::DoNotOptimize(validate_markup(verse.markup)); });
}

void flatten_bible(benchmark::State& state) {
    over_bible(state,
               [](Verse const& verse) { benchmark::DoNotOptimize(markup_to_text(verse.markup)); });
}

// What the module writer does for every verse: validate, then flatten for the search table.
void validate_and_flatten_bible(benchmark::State& state) {
    over_bible(state, [](Verse const& verse) {
        benchmark::DoNotOptimize(validate_markup(verse.markup));
        benchmark::DoNotOptimize(markup_to_text(verse.markup));
    });
}

void convert_bible_source(benchmark::State& state) {
    over_bible(state,
               [](Verse const& verse) { benchmark::DoNotOptimize(html_to_markup(verse.html)); });
}

BENCHMARK(validate_bible)->Unit(benchmark::kMillisecond);
BENCHMARK(flatten_bible)->Unit(benchmark::kMillisecond);
BENCHMARK(validate_and_flatten_bible)->Unit(benchmark::kMillisecond);
BENCHMARK(convert_bible_source)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel
