/*
 * Prepares a work folder for an external converter, runs it and finds the one file it made. The
 * steps depend on each other: the archive is unpacked, its single configuration is compared with
 * the catalogue entry, the JSON hand-over files are written, and only then is the process started,
 * so a package that does not match the entry never reaches the converter. The process is polled
 * with short waits between, which lets a cancel or the time limit end the run.
 */
#include "app/book_downloads/convert/run_sword_converter.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/book_downloads/book_messages.h"
#include "app/book_downloads/convert/list_files.h"
#include "app/book_downloads/convert/unpack_book_zip.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/quiet_process.h"

namespace tamsel::book_downloads {

namespace fs = std::filesystem;

namespace {

constexpr char const* changed_configuration_text =
    "CrossWire archive has changed its configuration";
constexpr char const* another_book_text = "CrossWire returned another book";
constexpr char const* changed_licence_text =
    "CrossWire changed this book's licence. Reload its list";
constexpr char const* changed_edition_text =
    "CrossWire changed this book's edition. Reload its list";
constexpr char const* could_not_start_text = "The packaged CrossWire converter could not start";
constexpr char const* stopped_text = "Book conversion cancelled or took too long";
constexpr char const* not_converted_text =
    "CrossWire could not convert this book; its format may not be supported";
constexpr char const* not_one_book_text = "Converter did not produce one book";

// The one entry of "mods.d", whatever its name or type: an archive with a second entry, a
// stray read-me say, is not the package the list described.
Result<fs::path> only_configuration(fs::path const& input) {
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator listing(input / "mods.d", error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error))
        entries.push_back(listing->path());
    // The loop also stops on an error, with a partial list, so the error must be reported before
    // the count is judged.
    if (error)
        return failure(os_error(error.value()));
    if (entries.size() != 1)
        return failure(changed_configuration_text);
    return entries.front();
}

// Whether a line of the configuration, trimmed at both ends, is exactly `wanted`.
bool has_line(std::string_view text, std::string_view wanted) {
    while (true) {
        auto const end = text.find('\n');
        // When no newline is left, `end` is npos and substr takes the rest, so a last line without
        // a newline is compared too.
        if (trim(text.substr(0, end)) == wanted)
            return true;
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix(end + 1);
    }
}

// The configuration must still describe the book, licence and edition the list showed.
Result<void> check_configuration(fs::path const& configuration, CatalogEntry const& entry) {
    auto const text = TRY(platform::read_file(configuration));
    if (!is_valid_utf8(text))
        return failure(not_utf8_text);
    if (!has_line(text, "[" + entry.source_id + "]"))
        return failure(another_book_text);
    if (!has_line(text, "DistributionLicense=" + entry.licence))
        return failure(changed_licence_text);
    // An entry without a version has nothing to compare, so the configuration may then state any
    // version or none.
    if (!entry.version.empty() && !has_line(text, "Version=" + entry.version))
        return failure(changed_edition_text);
    return {};
}

// Writes the two JSON files that go with the unpacked module. The manifest is an array even though
// it holds a single object; the provenance file is one plain object, and its path is passed to the
// converter as an argument.
Result<void> write_hand_over(fs::path const& work_folder, CatalogEntry const& entry,
                             std::string_view digest, std::string_view provenance) {
    json::Ordered manifest_entry = json::Ordered::object();
    manifest_entry["module"] = entry.source_id;
    manifest_entry["sha256"] = std::string(digest);
    manifest_entry["url"] = entry.url;
    json::Ordered const manifest = json::Ordered::array({manifest_entry});
    TRY(platform::replace_file(work_folder / "manifest.json", json::to_compact(manifest)));

    json::Ordered provenance_file = json::Ordered::object();
    provenance_file["licence"] = entry.licence;
    provenance_file["source"] = std::string(provenance);
    TRY(platform::replace_file(work_folder / "provenance.json", json::to_compact(provenance_file)));
    return {};
}

}  // namespace

Result<fs::path> run_sword_converter(CatalogEntry const& entry, fs::path const& book_file,
                                     fs::path const& work_folder, fs::path const& converter,
                                     std::string_view digest, std::string_view provenance,
                                     std::atomic<bool> const& cancel,
                                     std::chrono::milliseconds time_limit) {
    auto const input = work_folder / "input";
    auto const converted = work_folder / "converted";
    // mkdir fails when "input" already exists, so files of an earlier run cannot mix with this
    // archive and upset the count of configurations.
    if (::mkdir(input.c_str(), 0755) != 0)
        return failure(os_error(errno));
    TRY(unpack_book_zip(book_file, input, cancel));
    TRY(check_configuration(TRY(only_configuration(input)), entry));
    TRY(write_hand_over(work_folder, entry, digest, provenance));

    auto started = platform::QuietProcess::spawn({
        .program = converter,
        .arguments = {"convert", input.string(), "--out", converted.string(), "--id", entry.id,
                      "--provenance", (work_folder / "provenance.json").string()},
        .error_folder = work_folder,
    });
    if (!started) {
        // A failure to make the error file is passed on as it is, because it concerns the work
        // folder; a failure at another step gets the text that the converter could not start.
        if (started.error().step == platform::QuietStartStep::ErrorFile)
            return failure(std::move(started).error().error);
        return failure(std::move(started).error().error.with_context(could_not_start_text));
    }
    auto& process = *started;

    auto const start = std::chrono::steady_clock::now();
    // The flag and the clock are read before each poll, so a cancel seen here wins even if the
    // converter has finished during the last wait.
    while (!cancel.load() && std::chrono::steady_clock::now() - start <= time_limit) {
        auto const status = TRY(process.poll());
        if (!status) {
            std::this_thread::sleep_for(sword_converter_poll_interval);
            continue;
        }
        // A failed run may have left a partial file behind; only the exit code is trusted.
        if (status->signaled || status->code != 0)
            return failure(not_converted_text);
        std::vector<fs::path> files;
        TRY(list_files_recursive(converted, files));
        // The listing covers subfolders and counts whatever is not a folder, so an extra file at
        // any depth fails the run just as an empty output does.
        if (files.size() != 1)
            return failure(not_one_book_text);
        return files.front();
    }
    // Reached only by cancel or overrun. The process has to be stopped before returning, since the
    // caller then removes the folder it works in.
    process.stop();
    return failure(stopped_text);
}

}  // namespace tamsel::book_downloads
