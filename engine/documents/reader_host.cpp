/*
 * Runs the document reader as a child process and turns its output into pages or JSON. A run makes
 * a scratch folder, starts the child with its output and errors going to unnamed files, feeds it
 * the request through a pipe, and loops until the child ends or its progress file has stood still
 * for too long. Output is read only after exit code 0 and a size check. Page replies go through a
 * strict one-pass parser first and fall back to the JSON reader when it gives up; other replies go
 * to the JSON reader directly.
 */
#include "engine/documents/reader_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/limited_process.h"

namespace tamsel {

namespace fs = std::filesystem;
using document_reader::Page;

namespace {

// The run's scratch folder, removed with everything in it when the run ends. Removal
// failures are ignored: nothing can be done about them, and the name is never reused.
class ScratchFolder {
  public:
    // `work` must exist already, since mkdir makes one level only.
    static Result<ScratchFolder> create(fs::path const& work) {
        // A clash needs the same process id and the same six characters; a few tries are
        // plenty, and a folder that keeps failing for another reason stops the loop.
        for (int attempt = 0; attempt < 64; ++attempt) {
            auto const folder =
                work / ("reader-" + std::to_string(::getpid()) + "-" + platform::random_name(6));
            // mkdir fails on a name that is taken instead of reusing it, so the folder belongs to
            // this run alone and the destructor may delete all of it. Mode 0700 keeps other users
            // out.
            if (::mkdir(folder.c_str(), 0700) == 0)
                return ScratchFolder(folder);
            if (errno != EEXIST)
                return failure(os_error(errno));
        }
        return failure(os_error(EEXIST));
    }
    // The moved-from path is cleared by hand because the standard leaves its value open; if it
    // kept the name, the old object's destructor would delete the folder still in use.
    ScratchFolder(ScratchFolder&& other) noexcept : m_folder(std::move(other.m_folder)) {
        other.m_folder.clear();
    }
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder() {
        if (m_folder.empty())
            return;
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    fs::path const& path() const { return m_folder; }

  private:
    explicit ScratchFolder(fs::path folder) : m_folder(std::move(folder)) {}
    fs::path m_folder;
};

// The host writes the request into a pipe whose reader may already be gone: that must be
// an EPIPE error for this run, not a signal that ends the program.
void ignore_broken_pipes() {
    // The handling of SIGPIPE belongs to the whole process, so this changes it for every thread,
    // and it is not put back after the run.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Picks the message by the step at which the start failed; Prepare and Exec share the general one.
// The system's cause goes along in each case.
Error start_error(platform::StartFailure const& failed) {
    std::string const cause = os_error_text(failed.error);
    switch (failed.step) {
        case platform::StartStep::Group:
            return Error(reader_group_failed_text, {cause});
        case platform::StartStep::Limits:
            return Error(reader_limits_failed_text, {cause});
        case platform::StartStep::ParentDeath:
            return Error(reader_parent_death_failed_text, {cause});
        case platform::StartStep::Prepare:
        case platform::StartStep::Exec:
            break;
    }
    return Error(reader_start_failed_text, {cause});
}

// Both parts are compared, so two writes within the same second can still be told apart.
struct Timestamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(Timestamp const&) const = default;
};

// A missing file gives the same value as a fresh Timestamp, so the watchdog does not take its
// absence for progress.
Timestamp progress_time(fs::path const& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return {};  // not written yet: the epoch
    return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// A path on this system may hold arbitrary bytes, while the request and the messages carry it as
// text. Both paths are checked before the run creates anything on disk.
Result<void> require_unicode(fs::path const& path) {
    if (!is_valid_utf8(path.native()))
        return failure("path contains invalid UTF-8 characters");
    return {};
}

// Runs the child to its end and returns its standard output, checked against the limits.
Result<std::string> run_reader_child(fs::path const& document, Options const& options,
                                     fs::path const& data_folder, std::uint32_t image,
                                     ReaderLaunch const& launch) {
    TRY(require_unicode(document));
    TRY(require_unicode(data_folder));

    auto const work = data_folder / "document-work";
    std::error_code error;
    fs::create_directories(work, error);
    if (error)
        return failure(os_error(error.value()));
    // Declared before the output files and the child, so it is destroyed after them and the folder
    // goes last, on early returns too.
    auto const scratch = TRY(ScratchFolder::create(work));
    // Files rather than pipes: the child cannot block on a full pipe while the loop below is not
    // reading, and the size of the reply is known before it is loaded.
    auto const output = TRY(platform::FileDescriptor::unnamed_file(scratch.path()));
    auto const errors = TRY(platform::FileDescriptor::unnamed_file(scratch.path()));

    document_reader::Request request;
    request.path = document.native();
    request.options = options;
    request.scratch = scratch.path().native();
    // The cache lies beside the work folder and not in the scratch folder, so it outlasts the run.
    request.cache = (data_folder / "document-cache").native();
    request.image = image;
    auto const request_text = TRY(document_reader::write_request(request));

    ignore_broken_pipes();
    auto started = platform::LimitedProcess::spawn({.program = launch.program,
                                                    .arguments = launch.arguments,
                                                    .standard_output = output.get(),
                                                    .standard_error = errors.get(),
                                                    .data_limit = launch.data_limit});
    if (!started)
        return failure(start_error(started.error()));
    auto& child = *started;
    if (child.input() < 0)
        return failure("Document reader input unavailable");

    auto const progress_file = scratch.path() / "progress";
    // The watchdog measures from the last sign of progress, not from the start, so a long run is
    // fine as long as its progress file keeps changing. The steady clock keeps changes of the
    // system time out of the measurement.
    auto last_change = std::chrono::steady_clock::now();
    Timestamp last_seen;
    std::size_t written = 0;
    std::optional<platform::ExitStatus> ended;
    while (true) {
        // The request goes in as the pipe takes it, so a child that never reads its input
        // still meets the watchdog.
        if (child.input() >= 0 && written < request_text.size())
            written += TRY(platform::write_available(
                child.input(), std::string_view(request_text).substr(written)));
        // Closing the pipe gives the child its end of input. The clock restarts here, so the time
        // spent handing over the request is not counted against the child's work. This relies on
        // input() being negative once closed; otherwise the branch would run in every round and
        // the watchdog could not fire.
        if (child.input() >= 0 && written == request_text.size()) {
            child.close_input();
            last_change = std::chrono::steady_clock::now();
        }

        // Asked before the watchdog test, so that a child which has just ended is not reported as
        // stalled.
        ended = TRY(child.poll());
        if (ended)
            break;
        auto const seen = progress_time(progress_file);
        auto const now = std::chrono::steady_clock::now();
        // A difference in either direction counts as progress, so a file time that moves backwards
        // after a clock change does too.
        if (!(seen == last_seen)) {
            last_seen = seen;
            last_change = now;
        }
        if (now - last_change > launch.no_progress_limit) {
            child.stop();
            return failure(reader_no_progress_text);
        }
        // One poll interval, or less: the wait ends as soon as the child does (or the pipe
        // takes more of the request), so its reply is not left waiting for the next tick.
        struct pollfd wait_for[2];
        // The input is watched only while it is open, that is, while part of the request is left
        // to write. An idle writable pipe would make ::poll return at once and turn the loop into
        // a busy one.
        nfds_t count = 0;
        if (child.input() >= 0)
            wait_for[count++] = {child.input(), POLLOUT, 0};
        if (child.ended_descriptor() >= 0)
            wait_for[count++] = {child.ended_descriptor(), POLLIN, 0};
        // The result is not looked at: a timeout, an event or an interrupting signal leads alike
        // to another round, which checks everything again. Without a descriptor to wait on, a
        // plain sleep keeps the pace.
        if (count > 0)
            ::poll(wait_for, count, static_cast<int>(reader_poll_interval.count()));
        else
            std::this_thread::sleep_for(reader_poll_interval);
    }

    // `code` holds the signal number when `signaled` is set and the exit code otherwise. What the
    // child wrote to standard error is quoted up to a limit, and its standard output is not used.
    if (ended->signaled || ended->code != 0) {
        auto const excerpt =
            TRY(platform::read_from_start(errors.get(), reader_error_excerpt_limit));
        std::string const status = ended->signaled ? "signal: " + platform::signal_name(ended->code)
                                                   : "exit code: " + std::to_string(ended->code);
        return failure("Reader failed (" + status + "): " + reader_error_excerpt(excerpt));
    }
    // The size is checked before the reply is read, so an oversized one is refused without being
    // loaded into memory.
    auto const size = TRY(platform::descriptor_size(output.get()));
    if (size > document_reader::reply_limit)
        return failure(reader_reply_too_large_text);
    return platform::read_from_start(output.get(), static_cast<std::size_t>(size));
}

// Parses a pages reply in one pass over the text. Anything it does not expect (a key of
// another name, an escape it would have to think about twice, any fault) hands the text to
// the JSON reader, so the messages and the edge cases stay the JSON reader's.
class PagesReader {
  public:
    // Keeps a view only; the text must outlive the reader.
    explicit PagesReader(std::string_view text) : m_text(text) {}

    // nullopt means "not decided here", not "invalid". The offset is not put back after a failure,
    // so a reader serves for one attempt. Text left over after the closing bracket, as in "[] x",
    // also gives up.
    std::optional<std::vector<Page>> read() {
        std::vector<Page> pages;
        skip_space();
        if (!take('['))
            return std::nullopt;
        skip_space();
        // The empty list is handled apart, because inside the loop a page must follow each comma;
        // a trailing comma, as in "[{...},]", therefore gives up.
        if (!take(']')) {
            while (true) {
                auto page = read_page();
                if (!page)
                    return std::nullopt;
                pages.push_back(std::move(*page));
                skip_space();
                if (take(']'))
                    break;
                if (!take(','))
                    return std::nullopt;
                skip_space();
            }
        }
        skip_space();
        if (m_offset != m_text.size())
            return std::nullopt;
        return pages;
    }

  private:
    bool take(char c) {
        if (m_offset < m_text.size() && m_text[m_offset] == c) {
            ++m_offset;
            return true;
        }
        return false;
    }
    void skip_space() {
        while (m_offset < m_text.size() && (m_text[m_offset] == ' ' || m_text[m_offset] == '\n' ||
                                            m_text[m_offset] == '\r' || m_text[m_offset] == '\t'))
            ++m_offset;
    }

    // Takes the three keys in any order, each exactly once. A repeated key fails its `seen` test
    // and ends in the last branch, like an unknown one, and a missing key is caught after the
    // closing brace.
    std::optional<Page> read_page() {
        if (!take('{'))
            return std::nullopt;
        Page page;
        bool seen[3] = {false, false, false};
        skip_space();
        if (take('}'))
            return std::nullopt;
        while (true) {
            skip_space();
            auto key = read_string();
            if (!key)
                return std::nullopt;
            skip_space();
            if (!take(':'))
                return std::nullopt;
            skip_space();
            if (*key == "number" && !seen[0]) {
                seen[0] = true;
                auto number = read_u32();
                if (!number)
                    return std::nullopt;
                page.number = *number;
            } else if (*key == "text" && !seen[1]) {
                seen[1] = true;
                auto text = read_string();
                if (!text)
                    return std::nullopt;
                page.text = std::move(*text);
            } else if (*key == "machine_read" && !seen[2]) {
                seen[2] = true;
                // Only the prefix is compared; a longer word such as "truex" fails below, where a
                // brace or comma has to follow. "false" just moves the offset, so the field keeps
                // its initial value.
                if (m_text.substr(m_offset).starts_with("true")) {
                    page.machine_read = true;
                    m_offset += 4;
                } else if (m_text.substr(m_offset).starts_with("false")) {
                    m_offset += 5;
                } else {
                    return std::nullopt;
                }
            } else {
                return std::nullopt;
            }
            skip_space();
            if (take('}'))
                break;
            if (!take(','))
                return std::nullopt;
        }
        if (!seen[0] || !seen[1] || !seen[2])
            return std::nullopt;
        return page;
    }

    // The sum is held in 64 bits and tested after each digit, so it cannot wrap: 4294967296
    // reaches 429496729 * 10 + 6, exceeds UINT32_MAX and gives up. Leading zeros as in "07" are
    // not JSON and give up too.
    std::optional<std::uint32_t> read_u32() {
        std::size_t const start = m_offset;
        std::uint64_t value = 0;
        while (m_offset < m_text.size() && m_text[m_offset] >= '0' && m_text[m_offset] <= '9') {
            value = value * 10 + static_cast<unsigned>(m_text[m_offset] - '0');
            if (value > UINT32_MAX)
                return std::nullopt;
            ++m_offset;
        }
        std::size_t const digits = m_offset - start;
        if (digits == 0 || (digits > 1 && m_text[start] == '0'))
            return std::nullopt;
        // Forms such as 1.0 or 1e3 are left to the JSON reader, which decides whether they count
        // as whole numbers.
        if (m_offset < m_text.size() &&
            (m_text[m_offset] == '.' || m_text[m_offset] == 'e' || m_text[m_offset] == 'E'))
            return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }

    // Copies plain stretches in one piece and stops only at a quote, a backslash or a control
    // byte. These are all ASCII, so a stop never falls inside a valid multi-byte character and
    // each stretch can be checked as UTF-8 by itself.
    std::optional<std::string> read_string() {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (true) {
            std::size_t const run_start = m_offset;
            while (m_offset < m_text.size()) {
                unsigned char const c = static_cast<unsigned char>(m_text[m_offset]);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++m_offset;
            }
            auto const run = m_text.substr(run_start, m_offset - run_start);
            if (!is_valid_utf8(run))
                return std::nullopt;
            out.append(run);
            if (m_offset >= m_text.size())
                return std::nullopt;
            char const c = m_text[m_offset++];
            if (c == '"')
                return out;
            // A raw control byte ends up here as well, since JSON allows it only in escaped form.
            if (c != '\\' || m_offset >= m_text.size())
                return std::nullopt;
            char const escape = m_text[m_offset++];
            switch (escape) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto first = read_hex4();
                    if (!first)
                        return std::nullopt;
                    char32_t code = *first;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!m_text.substr(m_offset).starts_with("\\u"))
                            return std::nullopt;
                        m_offset += 2;
                        auto second = read_hex4();
                        if (!second || *second < 0xDC00 || *second > 0xDFFF)
                            return std::nullopt;
                        code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return std::nullopt;
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }

    std::optional<char32_t> read_hex4() {
        // Makes sure of four characters first, so the loop can index without a test of its own.
        if (m_offset + 4 > m_text.size())
            return std::nullopt;
        char32_t value = 0;
        for (int index = 0; index < 4; ++index) {
            auto digit = hex_digit_value(static_cast<unsigned char>(m_text[m_offset++]));
            if (!digit)
                return std::nullopt;
            value = value * 16 + *digit;
        }
        return value;
    }

    std::string_view m_text;
    std::size_t m_offset = 0;
};

}  // namespace

std::string reader_error_excerpt(std::string_view bytes) {
    // A cut inside a character drops that character's first bytes rather than the message.
    std::size_t end = bytes.size();
    // Three bytes back are enough, because a cut character of at most four bytes leaves at most
    // three. For "ab" followed by E2 82, the step back over 82 finds E2, which announces three
    // bytes where two are present, so `end` becomes 2 and "ab" remains.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        unsigned char const c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        std::size_t const length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            end = bytes.size() - back;
        break;
    }
    return std::string(trim(to_valid_utf8(bytes.substr(0, end))));
}

// The fallback starts again from the beginning of the text, so a reply the quick parser cannot
// handle costs a second pass but gives the JSON reader's result or error.
Result<std::vector<Page>> read_pages_reply_stream(std::string_view text) {
    if (auto pages = PagesReader(text).read())
        return std::move(*pages);
    return document_reader::read_pages_reply(text);
}

Result<json::Value> run_document_reader(fs::path const& document, Options const& options,
                                        fs::path const& data_folder, std::uint32_t image,
                                        ReaderLaunch const& launch) {
    auto const reply = TRY(run_reader_child(document, options, data_folder, image, launch));
    return json::parse(reply);
}

// Sends image 0, where run_document_reader leaves the number to its caller.
Result<std::vector<Page>> read_document_pages(fs::path const& document, Options const& options,
                                              fs::path const& data_folder,
                                              ReaderLaunch const& launch) {
    auto const reply = TRY(run_reader_child(document, options, data_folder, 0, launch));
    return read_pages_reply_stream(reply);
}

}  // namespace tamsel
