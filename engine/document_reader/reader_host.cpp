/*
 * Runs the document reader as a memory-limited child process and turns its reply into JSON or
 * pages. Both public runs go through run_reader_child and differ only in how they parse the text
 * it returns. That function prepares a scratch folder and two output files, starts the child,
 * feeds it the request, waits while watching a progress file, and then judges the exit before it
 * reads the output. The first step that fails ends the run with its own error.
 */
#include "engine/document_reader/reader_host.h"

#include <unistd.h>

#include <system_error>

#include "base/text.h"
#include "platform/file_descriptor.h"
#include "platform/limited_process.h"
#include "platform/scratch_folder.h"

namespace tamsel {

namespace fs = std::filesystem;
using document_reader::Page;

namespace {

// Prepare and Exec leave the switch for the general message below it, while the other steps name
// the guard that failed. Without a default label, a compiler that checks enum switches can point
// out a newly added step.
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

// A Linux path may hold any bytes, but the request carries paths as JSON strings, which must be
// Unicode. The caller checks both paths before it creates anything on disk.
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
    // The error_code overload reports a failure as a value instead of throwing, and a folder that
    // already exists is no error.
    fs::create_directories(work, error);
    if (error)
        return failure(os_error(error.value()));
    // Declared before the child, so it is destroyed after it: the folder goes only once the child
    // object has been cleaned up.
    auto const scratch =
        TRY(platform::ScratchFolder::create(work, "reader-" + std::to_string(::getpid()) + "-"));
    // Output goes to files, not pipes. A full pipe would block the child while the host is only
    // polling, and a file's size can be checked before it is read.
    auto const output = TRY(platform::FileDescriptor::unnamed_file(scratch.path()));
    auto const errors = TRY(platform::FileDescriptor::unnamed_file(scratch.path()));

    document_reader::Request request;
    request.path = document.native();
    request.options = options;
    request.scratch = scratch.path().native();
    request.cache = (data_folder / "document-cache").native();
    request.image = image;
    // Encoded before the spawn, so options that cannot be written fail without starting a process.
    auto const request_text = TRY(document_reader::write_request(request));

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

    // There are two layers of result here: TRY passes on a failure of the watching itself, while
    // an empty value means that the child was stopped for lack of progress.
    auto const ended =
        TRY(child.run_watched(request_text, {.progress_file = scratch.path() / "progress",
                                             .no_progress_limit = launch.no_progress_limit,
                                             .poll_interval = reader_poll_interval}));
    if (!ended)
        return failure(reader_no_progress_text);
    // The code field has two meanings: a signal number when signaled is set, otherwise the exit
    // code. A code of 9 is thus reported either by signal name or as "exit code: 9".
    if (ended->signaled || ended->code != 0) {
        auto const excerpt =
            TRY(platform::read_from_start(errors.get(), reader_error_excerpt_limit));
        std::string const status = ended->signaled ? "signal: " + platform::signal_name(ended->code)
                                                   : "exit code: " + std::to_string(ended->code);
        return failure("Reader failed (" + status + "): " + reader_error_excerpt(excerpt));
    }
    auto const size = TRY(platform::descriptor_size(output.get()));
    // The size is checked before the read, so an oversized reply is never loaded into memory. A
    // reply of exactly the limit is still accepted.
    if (size > document_reader::reply_limit)
        return failure(reader_reply_too_large_text);
    return platform::read_from_start(output.get(), static_cast<std::size_t>(size));
}

}  // namespace

std::string reader_error_excerpt(std::string_view bytes) {
    // A cut inside a character drops that character's first bytes rather than the message.
    std::size_t end = bytes.size();
    // A UTF-8 character has at most 4 bytes, so a cut one leaves at most 3 at the end. The loop
    // steps back over continuation bytes (10xxxxxx) to the byte that starts the last character.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        unsigned char const c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        // The lead byte tells how long the character should be. For "a" E2 82, back reaches 2 at
        // E2, whose length is 3, so end becomes 3 - 2 = 1 and only "a" stays. A complete character
        // has length equal to back and is kept.
        std::size_t const length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            end = bytes.size() - back;
        break;
    }
    return std::string(trim(to_valid_utf8(bytes.substr(0, end))));
}

Result<json::Value> run_document_reader(fs::path const& document, Options const& options,
                                        fs::path const& data_folder, std::uint32_t image,
                                        ReaderLaunch const& launch) {
    auto const reply = TRY(run_reader_child(document, options, data_folder, image, launch));
    return json::parse(reply);
}

Result<std::vector<Page>> read_document_pages(fs::path const& document, Options const& options,
                                              fs::path const& data_folder,
                                              ReaderLaunch const& launch) {
    auto const reply = TRY(run_reader_child(document, options, data_folder, 0, launch));
    return document_reader::read_pages_reply_stream(reply);
}

}  // namespace tamsel
