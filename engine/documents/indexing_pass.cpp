#include "engine/documents/indexing_pass.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include "base/text.h"
#include "engine/document_reader/read_document.h"
#include "engine/documents/options_store.h"
#include "engine/documents/verse_mentions.h"
#include "engine/search/search_tokens.h"

namespace tamsel {

namespace fs = std::filesystem;
using document_reader::Page;

namespace {

constexpr std::string_view partial_prefix = ".partial-";

struct FileState {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(FileState const&) const = default;
};

// Metadata with links followed; the error is the system's text.
Result<FileState> file_state(std::string const& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return failure(os_error(errno));
    return FileState{static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
                     static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
}

// The fraction's digits without trailing zeros, after a point; nothing for no fraction.
std::string fraction_text(std::uint64_t fraction, int digits) {
    if (fraction == 0)
        return "";
    std::string text = std::to_string(fraction);
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    while (text.back() == '0')
        text.pop_back();
    return "." + text;
}

std::string duration_text(std::uint64_t seconds, std::uint32_t nanoseconds) {
    if (seconds > 0)
        return std::to_string(seconds) + fraction_text(nanoseconds, 9) + "s";
    if (nanoseconds >= 1000000)
        return std::to_string(nanoseconds / 1000000) + fraction_text(nanoseconds % 1000000, 6) +
               "ms";
    if (nanoseconds >= 1000)
        return std::to_string(nanoseconds / 1000) + fraction_text(nanoseconds % 1000, 3) +
               "\u00b5s";
    return std::to_string(nanoseconds) + "ns";
}

// Compares the stored options with the pass's before each document. The stored text is
// read every time, but read as options only when it differs from the text seen last: an
// unchanged library of ten thousand files would otherwise spend its pass parsing JSON.
class OptionsCheck {
  public:
    OptionsCheck(Library& library, Options const& pass_options)
        : m_library(library), m_pass_options(pass_options) {}

    Result<bool> changed() {
        auto statement = TRY(m_library.connection.cached("SELECT value FROM settings WHERE id=1"));
        std::optional<std::string> text;
        if (TRY(statement.step()))
            text = TRY(statement.text(0));
        statement.reset();
        if (m_seen && text == m_last_text)
            return m_last_changed;
        auto const stored = text ? TRY(Options::from_json(*text)) : Options::defaults();
        m_seen = true;
        m_last_text = std::move(text);
        m_last_changed = !(stored == m_pass_options);
        return m_last_changed;
    }

  private:
    Library& m_library;
    Options const& m_pass_options;
    bool m_seen = false;
    std::optional<std::string> m_last_text;
    bool m_last_changed = false;
};

// The distinct tokens of one document, by form. They go into the vocabulary once the
// document's pages are in: a word on every page is looked up in the table once, not once a
// page.
struct DocumentVocabulary {
    std::unordered_set<std::string> folded;
    std::unordered_set<std::string> exact;
};

// The tokens of one form of a page text, hex-encoded and joined by spaces; each token joins
// the document's vocabulary of that form.
std::string encoded_tokens(std::string_view text, bool exact,
                           std::unordered_set<std::string>& vocabulary) {
    std::string joined;
    TextPieces pieces{text, word_piece_limit};
    while (auto piece = next_text_piece(pieces)) {
        for (auto& token : search_tokens(*piece, exact)) {
            append_hex_token(joined, token);
            vocabulary.insert(std::move(token));
        }
    }
    return joined;
}

// Each distinct token once, in order, so that the inserts walk the table's key order.
Result<void> store_vocabulary(sqlite::Database& connection,
                              std::unordered_set<std::string> const& tokens, bool exact) {
    std::vector<std::string_view> sorted(tokens.begin(), tokens.end());
    std::sort(sorted.begin(), sorted.end());
    auto insert = TRY(connection.cached("INSERT OR IGNORE INTO vocabulary VALUES(?1,?2)"));
    for (auto const token : sorted) {
        TRY(insert.bind_text(1, token));
        TRY(insert.bind_int64(2, exact ? 1 : 0));
        TRY(insert.run());
    }
    return {};
}

// The hex tokens in both forms of a run of pages, with their vocabulary.
struct PageWords {
    std::vector<std::string> folded;
    std::vector<std::string> exact;
    DocumentVocabulary vocabulary;
};

PageWords page_words(std::span<Page const> pages) {
    PageWords words;
    words.folded.reserve(pages.size());
    words.exact.reserve(pages.size());
    for (auto const& page : pages) {
        words.folded.push_back(encoded_tokens(page.text, false, words.vocabulary.folded));
        words.exact.push_back(encoded_tokens(page.text, true, words.vocabulary.exact));
    }
    return words;
}

std::vector<std::vector<ParsedReference>> page_mentions(std::span<Page const> pages) {
    std::vector<std::vector<ParsedReference>> mentions;
    mentions.reserve(pages.size());
    for (auto const& page : pages)
        mentions.push_back(find_verse_mentions(page.text));
    return mentions;
}

// A document with at least this much text has its words and its mentions found on threads of
// their own while its pages are written: on a long document they are most of the time it
// takes to store, and they need nothing of the database.
constexpr std::size_t side_by_side_text_bytes = std::size_t{64} << 10;
// Its pages are taken in this many runs side by side, so that the first run's rows are
// written while the later runs are still at work.
constexpr std::size_t side_by_side_runs = 4;

// `work` on a thread of its own when `side_by_side` holds and the system has one to give;
// else it runs when its result is asked for.
template <typename Work>
auto run_beside(bool side_by_side, Work work) {
    if (side_by_side) {
        try {
            return std::async(std::launch::async, work);
        } catch (std::system_error const&) {
        }
    }
    return std::async(std::launch::deferred, work);
}

// `work` over consecutive runs of the pages, in page order: several runs side by side when
// `side_by_side` holds, else one run when its result is asked for. `pages` must outlive
// every result, which waits for its run when it goes.
template <typename Work>
auto in_runs(std::vector<Page> const& pages, bool side_by_side, Work work) {
    std::vector<std::future<std::invoke_result_t<Work, std::span<Page const>>>> found;
    std::size_t const runs = side_by_side ? std::min(side_by_side_runs, pages.size()) : 1;
    std::span<Page const> const all(pages);
    for (std::size_t run = 0; run < runs; ++run) {
        auto const begin = pages.size() * run / runs;
        auto const end = pages.size() * (run + 1) / runs;
        found.push_back(run_beside(
            side_by_side, [work, part = all.subspan(begin, end - begin)] { return work(part); }));
    }
    return found;
}

// The rows go in table by table, in page order within each table.
Result<void> store_document(sqlite::Database& connection, std::string const& path,
                            std::string const& stamp, std::string const& status,
                            std::vector<Page> const& pages) {
    std::size_t text_bytes = 0;
    for (auto const& page : pages)
        text_bytes += page.text.size();
    bool const side_by_side = text_bytes >= side_by_side_text_bytes;
    auto words = in_runs(pages, side_by_side, page_words);
    auto mentions = in_runs(pages, side_by_side, page_mentions);
    return in_transaction(connection, [&]() -> Result<void> {
        TRY(delete_document_rows(connection, path));
        auto document = TRY(connection.cached("INSERT INTO documents VALUES(?1,?2,?3)"));
        TRY(document.bind_text(1, path));
        TRY(document.bind_text(2, stamp));
        TRY(document.bind_text(3, status));
        TRY(document.run());
        {
            auto insert = TRY(connection.cached("INSERT INTO pages VALUES(?1,?2,?3,?4)"));
            for (auto const& page : pages) {
                TRY(insert.bind_text(1, path));
                TRY(insert.bind_int64(2, page.number));
                TRY(insert.bind_text(3, page.text));
                TRY(insert.bind_int64(4, page.machine_read ? 1 : 0));
                TRY(insert.run());
            }
        }
        DocumentVocabulary vocabulary;
        {
            auto insert = TRY(connection.cached("INSERT INTO words VALUES(?1,?2,?3,?4,?5,?6,'')"));
            std::size_t index = 0;
            for (auto& run : words) {
                auto found = run.get();
                for (std::size_t in_run = 0; in_run < found.folded.size(); ++in_run, ++index) {
                    auto const& page = pages[index];
                    TRY(insert.bind_text(1, path));
                    TRY(insert.bind_int64(2, page.number));
                    TRY(insert.bind_text(3, page.text));
                    TRY(insert.bind_int64(4, page.machine_read ? 1 : 0));
                    TRY(insert.bind_text(5, found.folded[in_run]));
                    TRY(insert.bind_text(6, found.exact[in_run]));
                    TRY(insert.run());
                }
                vocabulary.folded.merge(found.vocabulary.folded);
                vocabulary.exact.merge(found.vocabulary.exact);
            }
        }
        {
            auto insert = TRY(connection.cached("INSERT INTO mentions VALUES(?1,?2,?3,?4,?5,?6)"));
            std::size_t index = 0;
            for (auto& run : mentions) {
                for (auto const& on_page : run.get()) {
                    for (auto const& mention : on_page) {
                        TRY(insert.bind_text(1, path));
                        TRY(insert.bind_int64(2, pages[index].number));
                        TRY(insert.bind_text(3, mention.book));
                        TRY(insert.bind_int64(4, mention.chapter));
                        TRY(insert.bind_int64(5, *mention.verse));
                        TRY(insert.bind_int64(6, mention.end_verse.value_or(*mention.verse)));
                        TRY(insert.run());
                    }
                    ++index;
                }
            }
        }
        TRY(store_vocabulary(connection, vocabulary.folded, false));
        return store_vocabulary(connection, vocabulary.exact, true);
    });
}

Result<void> remove_page_cache(fs::path const& data_folder, std::string const& path) {
    auto const folder =
        document_reader::page_cache_document_folder(data_folder / "document-cache", path);
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
        return failure(os_error(error.value()));
    return {};
}

// The document's kind decides whether the reader is asked at all.
bool is_read(std::string const& path, Options const& options, FoundSet const& builtins,
             std::string& extension) {
    extension = document_reader::document_extension(path).value_or("");
    for (auto const& kind : options.kinds)
        if (kind == extension)
            return true;
    return document_reader::is_readme_name(path) || builtins.contains(path);
}

Result<void> clean_up(sqlite::Database& connection, FoundSet const& found,
                      ProblemList const& problems) {
    return in_transaction(connection, [&]() -> Result<void> {
        std::vector<std::string> stored;
        {
            auto select = TRY(connection.prepare("SELECT path FROM documents"));
            while (TRY(select.step()))
                stored.push_back(TRY(select.text(0)));
        }
        for (auto const& path : stored) {
            if (found.contains(path))
                continue;
            bool under_problem = false;
            for (auto const& problem : problems)
                under_problem = under_problem || path_is_inside(path, problem.path);
            if (!under_problem)
                TRY(delete_document_rows(connection, path));
        }
        auto insert = TRY(connection.cached(
            "INSERT INTO documents VALUES(?1,'unavailable',?2) ON CONFLICT(path) DO UPDATE SET "
            "status=excluded.status,stamp=excluded.stamp"));
        for (auto const& problem : problems) {
            TRY(insert.bind_text(1, problem.path));
            TRY(insert.bind_text(2, "Could not read folder or file: " + problem.message));
            TRY(insert.run());
        }
        return {};
    });
}

}  // namespace

std::string path_text(fs::path const& path) {
    return to_valid_utf8(path.native());
}

std::string document_stamp(std::uint64_t size, std::int64_t seconds, std::uint32_t nanoseconds) {
    std::string time;
    if (seconds < 0) {
        // The distance back from 1970: -5.25 s is stored as seconds -6 and 0.75 s.
        std::uint64_t back = static_cast<std::uint64_t>(-(seconds + 1));
        std::uint32_t fraction = 1000000000u - nanoseconds;
        if (fraction == 1000000000u) {
            fraction = 0;
            ++back;
        }
        time = "-" + duration_text(back, fraction);
    } else {
        time = duration_text(static_cast<std::uint64_t>(seconds), nanoseconds);
    }
    return std::to_string(size) + ":" + time;
}

void walk_library_folder(fs::path const& folder, FoundSet& found, ProblemList& problems) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        problems.push_back({path_text(folder), os_error_text(errno)});
        return;
    }
    struct Entry {
        std::string name;
        bool is_folder;
    };
    // The folder is read whole and closed before descending, so deep trees do not hold a
    // descriptor per level.
    std::vector<Entry> entries;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0)
                problems.push_back({path_text(folder), os_error_text(errno)});
            break;
        }
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.starts_with(partial_prefix))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                problems.push_back({path_text(folder), os_error_text(errno)});
                continue;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
        }
        // Links are neither followed nor indexed; FIFOs, sockets and devices are no
        // documents, and opening a FIFO could block the pass.
        if (type == DT_DIR || type == DT_REG)
            entries.push_back({std::string(name), type == DT_DIR});
    }
    ::closedir(listing);
    for (auto const& entry : entries) {
        if (entry.is_folder)
            walk_library_folder(folder / entry.name, found, problems);
        else
            found.insert(path_text(folder / entry.name));
    }
}

Result<void> check_library_folders(Library& library, ReaderLaunch const& launch) {
    auto& connection = library.connection;
    auto const options = TRY(load_library_options(library));
    if (options.paused)
        return {};

    FoundSet found;
    ProblemList problems;
    for (auto const& folder : options.folders)
        walk_library_folder(folder, found, problems);
    auto const copies = library.folder / "library-files";
    std::error_code error;
    if (fs::is_directory(copies, error))
        walk_library_folder(copies, found, problems);
    for (auto const& file : options.files) {
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
            found.insert(path_text(file));
        else
            problems.push_back({path_text(file), file_missing_text});
    }
    FoundSet builtins;
    {
        auto select = TRY(connection.prepare("SELECT path FROM builtins WHERE hidden=0"));
        while (TRY(select.step()))
            builtins.insert(TRY(select.text(0)));
    }
    found.insert(builtins.begin(), builtins.end());

    OptionsCheck options_check(library, options);
    for (auto const& path : found) {
        if (TRY(options_check.changed()))
            return {};
        auto const before = file_state(path);
        if (!before) {
            problems.push_back({path, before.error().render()});
            continue;
        }
        auto const stamp = document_stamp(before->size, before->seconds, before->nanoseconds);
        {
            auto select = TRY(connection.cached("SELECT stamp FROM documents WHERE path=?1"));
            TRY(select.bind_text(1, path));
            if (TRY(select.step()) && TRY(select.text(0)) == stamp)
                continue;
        }

        std::string extension;
        std::string status = "Ready";
        std::vector<Page> pages;
        if (!is_read(path, options, builtins, extension)) {
            status = "Could not read: Not supported or excluded file kind: " + extension;
        } else if (auto read = read_document_pages(path, options, library.folder, launch)) {
            pages = std::move(*read);
        } else {
            status = "Could not read: " + read.error().render();
        }

        auto const after = file_state(path);
        if (!after) {
            problems.push_back({path, after.error().render()});
            continue;
        }
        if (!(*after == *before))
            continue;  // changed while it was read: the next pass reads it again
        if (TRY(options_check.changed()))
            return {};

        TRY(store_document(connection, path, stamp, status, pages));
        if (status == "Ready")
            TRY(remove_page_cache(library.folder, path));
        if (options.priority == "low")
            std::this_thread::sleep_for(low_priority_pause);
    }

    if (TRY(options_check.changed()))
        return {};
    return clean_up(connection, found, problems);
}

}  // namespace tamsel
