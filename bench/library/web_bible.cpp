/*
 * Turns a folder of USFM text into one in-memory Bible and, on request, writes that Bible to disk
 * as a module for the benchmarks to open. The loader picks and sorts the files, then gives each
 * accepted book to a fresh reader that appends its verses to the shared content. The reader makes
 * a single forward pass: plain text goes to wherever the current target points, and each marker
 * may change that target, open or close a verse, or move the read position. A verse reaches the
 * content only when it is finished, which happens at the next verse, chapter or heading, or at the
 * end of the text.
 */
#include "bench/library/web_bible.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/library/module_writer.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"
#include "platform/files.h"

namespace tamsel::bench {

namespace {

namespace fs = std::filesystem;

// The canonical Old and New Testaments are the first 66 books of the table.
constexpr std::size_t protestant_books = 66;

// Source text reaches verses, notes and headings through this escape, so the only tags appended
// raw are the reader's own.
void escape_into(std::string& out, std::string_view text) {
    out += escape_markup(text);
}

// Reads one book. A rough pass: markers become structure where it is obvious and are
// dropped otherwise, their text kept.
class BookReader {
  public:
    BookReader(std::string code, ModuleContent& content)
        : m_code(std::move(code)), m_content(content) {}

    // Alternates between the text before a backslash and the marker after it. The handler returns
    // the position to go on from, so it can swallow a marker's argument or the rest of its line.
    // For "\v 16-17 For" the marker is "v", the handler starts at index 3 and returns 9, the "F".
    void read(std::string_view text) {
        std::size_t at = 0;
        while (at < text.size()) {
            auto slash = text.find('\\', at);
            add_text(text.substr(at, slash == std::string_view::npos ? slash : slash - at));
            if (slash == std::string_view::npos)
                break;
            auto end = slash + 1;
            while (end < text.size() && text[end] != ' ' && text[end] != '\n' &&
                   text[end] != '\\' && text[end] != '*')
                ++end;
            bool closing = end < text.size() && text[end] == '*';
            auto marker = text.substr(slash + 1, end - slash - 1);
            // A closing star or one space after the marker is consumed, but a newline is left in
            // place, because handlers that skip to the line's end search for it.
            at = closing ? end + 1 : (end < text.size() && text[end] == ' ' ? end + 1 : end);
            at = marker_found(marker, closing, text, at);
        }
        finish_verse();
    }

  private:
    enum class Target { Verse, Note, Heading, Ignore };

    // The order of the tests matters: the note's own markers and its origin are handled before the
    // early return for open notes, which keeps the text of whatever other markers a note contains.
    std::size_t marker_found(std::string_view marker, bool closing, std::string_view text,
                             std::size_t at) {
        if (marker.starts_with('+'))
            marker.remove_prefix(1);
        if (marker == "c") {
            finish_verse();
            m_chapter =
                static_cast<std::uint32_t>(std::atoi(std::string(text.substr(at, 8)).c_str()));
            // The rest of the chapter line is dropped. With no newline left, the result is npos,
            // which ends the loop in read.
            return text.find('\n', at);
        }
        if (marker == "v") {
            // The previous verse must be stored first, since m_verse is about to be replaced.
            finish_verse();
            auto number_end = text.find_first_of(" \n", at);
            auto number = text.substr(at, number_end - at);
            m_verse = std::make_unique<ChapterVerse>();
            // atoi stops at the first non-digit, so "16-17" gives verse 16 here and end_verse 17
            // below; a plain "16" gives 16 for both.
            m_verse->reference =
                VerseRef{m_code, m_chapter,
                         static_cast<std::uint32_t>(std::atoi(std::string(number).c_str()))};
            auto dash = number.find('-');
            m_verse->end_verse = dash == std::string_view::npos
                                     ? m_verse->reference.verse
                                     : static_cast<std::uint32_t>(
                                           std::atoi(std::string(number.substr(dash + 1)).c_str()));
            m_verse->paragraph = m_paragraph;
            // Headings and the paragraph flag gathered before this marker belong to the verse it
            // opens, and are reset so that the next verse does not inherit them.
            m_verse->headings = std::move(m_headings);
            m_headings.clear();
            m_paragraph = false;
            m_target = Target::Verse;
            return number_end == std::string_view::npos ? text.size() : number_end + 1;
        }
        if (marker == "f" || marker == "x") {
            if (closing) {
                // A note closed while no verse is open is discarded, and text stays ignored
                // afterwards.
                if (m_verse)
                    m_verse->notes.push_back(VerseNote{
                        // Footnotes and cross references share one run of letters within a verse:
                        // the first is "a", the 26th "z", and the 27th starts again at "a".
                        std::string(1, static_cast<char>('a' + m_verse->notes.size() % 26)),
                        marker == "f" ? "footnote" : "cross", m_note});
                m_note.clear();
                m_target = m_verse ? Target::Verse : Target::Ignore;
                return at;
            }
            m_target = Target::Note;
            return text.find(' ', at) + 1;  // the caller character, "+" or "-"
        }
        if (marker == "fr" || marker == "xo") {
            auto end = text.find('\\', at);
            return end == std::string_view::npos ? text.size() : end;  // the origin is dropped
        }
        if (m_target == Target::Note)
            return at;  // \ft, \fqa, \xt and the like: keep their text
        if (marker == "s1" || marker == "ms1" || marker == "d") {
            auto end = text.find('\n', at);
            std::string heading;
            escape_into(heading, text.substr(at, end - at));
            while (!heading.empty() && heading.back() == ' ')
                heading.pop_back();
            // The open verse took its headings when it began, so it is stored now and this heading
            // waits for the next verse. Until then, text is ignored.
            finish_verse();
            m_headings.push_back(std::move(heading));
            return end == std::string_view::npos ? text.size() : end;
        }
        if (marker == "p" || marker == "m" || marker == "pi1" || marker == "q1" ||
            marker == "li1") {
            // A break inside a verse becomes a line break, but never at its very start;
            // finish_verse trims any left at its end.
            if (m_verse && !m_verse->markup.empty())
                m_verse->markup += "<br/>";
            // Poetry and list lines clear the flag, so a verse right after "\p" and "\q1" does not
            // count as a paragraph start.
            m_paragraph = marker == "p" || marker == "m" || marker == "pi1";
            return at;
        }
        if (marker == "q2" || marker == "b") {
            if (m_verse && !m_verse->markup.empty())
                m_verse->markup += "<br/>";
            return at;
        }
        if (marker == "wj" || marker == "add") {
            if (m_verse && m_target == Target::Verse)
                m_verse->markup += closing ? (marker == "wj" ? "</red>" : "</i>")
                                           : (marker == "wj" ? "<red>" : "<i>");
            return at;
        }
        if (marker == "w") {
            if (closing)
                return at;
            auto end = text.find("\\w*", at);
            auto word = text.substr(at, end - at);
            // Only the part before the bar is text: "God|x" adds "God". Without a bar, find gives
            // npos and the whole word is kept.
            add_text(word.substr(0, word.find('|')));
            return end + 3;
        }
        if (marker == "id" || marker == "h" || marker.starts_with("toc") ||
            marker.starts_with("mt") || marker == "ide" || marker.starts_with("i")) {
            auto end = text.find('\n', at);
            return end == std::string_view::npos ? text.size() : end;
        }
        return at;  // other markers are dropped, their text kept
    }

    void add_text(std::string_view text) {
        if (text.empty())
            return;
        std::string clean(text);
        // Source line breaks only wrap the text, so each becomes a space and words on two lines
        // stay apart.
        std::replace(clean.begin(), clean.end(), '\n', ' ');
        if (m_target == Target::Note)
            escape_into(m_note, clean);
        else if (m_verse && m_target == Target::Verse)
            escape_into(m_verse->markup, clean);
    }

    // Does nothing when no verse is open, so callers need not check first.
    void finish_verse() {
        if (!m_verse)
            return;
        auto& markup = m_verse->markup;
        // Spaces and breaks can alternate at the end, so both are trimmed in one loop: "word <br/>
        // " shrinks to "word". The 5 is the length of "<br/>".
        while (markup.ends_with(' ') || markup.ends_with("<br/>"))
            markup.resize(markup.ends_with(' ') ? markup.size() - 1 : markup.size() - 5);
        // Character styles that run past the verse are closed at its end.
        auto opened = [&](std::string_view start, std::string_view end) {
            std::size_t count = 0;
            for (auto at = markup.find(start); at != std::string::npos;
                 at = markup.find(start, at + 1))
                ++count;
            for (auto at = markup.find(end); at != std::string::npos; at = markup.find(end, at + 1))
                --count;
            return count;
        };
        for (auto n = opened("<red>", "</red>"); n > 0; --n)
            markup += "</red>";
        for (auto n = opened("<i>", "</i>"); n > 0; --n)
            markup += "</i>";
        m_content.verses.push_back(std::move(*m_verse));
        m_verse.reset();
        m_target = Target::Ignore;
    }

    std::string m_code;
    ModuleContent& m_content;
    std::uint32_t m_chapter = 0;
    // Null between verses; the other methods test it to know whether a verse is open.
    std::unique_ptr<ChapterVerse> m_verse;
    std::vector<std::string> m_headings;
    std::string m_note;
    bool m_paragraph = false;
    // Starts as Ignore, so text before the first verse marker is dropped.
    Target m_target = Target::Ignore;
};

}  // namespace

ModuleContent load_web_bible() {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("web", "bible", "World English Bible");
    content.metadata.language = "en";
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code, a missing folder yields an empty listing instead of an exception, and
    // the empty-content check below reports it.
    for (auto const& entry : fs::directory_iterator(web_usfm_folder, error))
        if (entry.path().extension() == ".usfm")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting by path makes the order of books and verses
    // repeatable.
    std::sort(files.begin(), files.end());
    for (auto const& file : files) {
        auto text = platform::read_file(file);
        if (!text)
            continue;
        auto id = text->find("\\id ");
        if (id == std::string::npos)
            continue;
        auto code = text->substr(id + 4, 3);
        // Positions count from 0, so 0 to 65 are accepted; unknown codes and later books are
        // skipped.
        auto position = book_position(code);
        if (!position || *position >= protestant_books)
            continue;
        content.add_book(code, book_name(code));
        BookReader(code, content).read(*text);
    }
    if (content.verses.empty()) {
        std::fprintf(stderr,
                     "The World English Bible was not found in %s (Debian package "
                     "bibledit-data).\n",
                     web_usfm_folder);
        std::exit(1);
    }
    return content;
}

// The process id keeps concurrent runs apart. Within one process the same name gives the same
// folder, and a second call empties what the first one holds.
fs::path scratch_folder(char const* name) {
    auto folder = fs::temp_directory_path() /
                  ("tamsel-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

fs::path const& written_web_bible() {
    struct Written {
        Written() : root(scratch_folder("module")) {
            auto written = write_module(root, load_web_bible());
            if (!written) {
                std::fprintf(stderr, "%s\n", written.error().render().c_str());
                std::exit(1);
            }
            path = *written;
        }
        ~Written() { fs::remove_all(root); }
        fs::path root;
        fs::path path;
    };
    // Built on the first call, so that call bears the cost of loading and writing; later calls
    // return the same path.
    static Written const written;
    return written.path;
}

}  // namespace tamsel::bench
