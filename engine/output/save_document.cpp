/*
 * Saves a study document through a chooser callback: it checks the input, proposes a cleaned file
 * name, and renders only after a path is chosen. The bytes go to a temporary file beside the
 * target, which is synced, closed and then moved into place, so the target's name is taken only by
 * a finished file.
 */
#include "engine/output/save_document.h"

#include <system_error>

#include <unicode/uchar.h>

#include "base/text.h"
#include "engine/output/write_document.h"
#include "platform/files.h"

namespace tamsel::output {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_name_characters = 100;
constexpr std::size_t temporary_random_characters = 6;
// Name clashes are retried; this many clashes in a row mean the folder is full of them.
constexpr int max_temporary_attempts = 65'536;

// Decides by Unicode properties, so letters and digits of any script pass. Dots, slashes and other
// punctuation do not, which keeps path separators out of the proposed name.
bool keeps_in_name(char32_t character) {
    if (character == ' ' || character == '-' || character == '_')
        return true;
    auto c = static_cast<UChar32>(character);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A new file in `folder` named ".tmp" and six random characters, created exclusively.
Result<platform::TemporaryFile> create_temporary_beside(fs::path const& folder) {
    for (int attempt = 0; attempt < max_temporary_attempts; ++attempt) {
        auto path = folder / (".tmp" + platform::random_name(temporary_random_characters));
        auto file = platform::TemporaryFile::create_exclusive(path);
        if (file)
            return file;
        std::error_code error;
        // Only a clash is worth another attempt. If nothing exists at the path, creation failed
        // for another reason, such as a folder without write access, and that error is returned.
        // symlink_status does not follow links, so a dangling link counts as a clash too.
        if (!fs::exists(fs::symlink_status(path, error)))
            return failure(std::move(file).error());
    }
    return failure("too many temporary files exist");
}

}  // namespace

std::string sanitize_file_name(std::string_view filename) {
    std::string name;
    std::size_t kept = 0;
    std::size_t offset = 0;
    // The limit counts kept characters and not bytes, so a multi-byte character is never cut. "CT
    // 12/03.pdf" becomes "CT 1203pdf", and bytes that do not decode are skipped one at a time.
    while (offset < filename.size() && kept < max_name_characters) {
        auto decoded = decode_utf8(filename, offset);
        if (!decoded) {
            ++offset;
            continue;
        }
        if (keeps_in_name(decoded->code_point)) {
            name.append(filename.substr(offset, decoded->length));
            ++kept;
        }
        offset += decoded->length;
    }
    return name.empty() ? "Study" : name;
}

Error folder_not_writable_error(Error const& error) {
    return error.with_context("Cannot write in this folder. Choose another folder");
}

Error document_save_error(Error const& error) {
    return error.with_context("Could not save the document");
}

Result<std::optional<fs::path>> save_output_worker(Document const& document,
                                                   std::string_view format,
                                                   std::string_view filename,
                                                   fs::path const& downloads_folder,
                                                   SaveChooser const& choose) {
    if (auto refused = validate_document(document))
        return failure(std::move(*refused));
    if (!is_output_format(format))
        return failure(unsupported_format_text);

    std::error_code folder_error;
    // The error_code overload keeps a failure from throwing; the user can still choose another
    // folder.
    fs::create_directories(downloads_folder, folder_error);
    bool const downloads_available = !folder_error;

    SaveRequest request{
        .title = downloads_available ? save_title_text : downloads_unavailable_text,
        .start_folder = downloads_folder,
        .proposed_name = sanitize_file_name(filename) + "." + std::string(format),
        .filter_name = save_filter_text,
        .extension = std::string(format),
    };
    auto chosen = choose(request);
    if (!chosen)
        return std::optional<fs::path>();

    // The chosen name's extension does not change the format.
    auto bytes = TRY(write_document(document, format));

    auto folder = chosen->parent_path();
    // A bare file name has no parent path, so there is no folder to put the temporary file in.
    if (folder.empty())
        return failure(no_folder_text);
    // Staying in the target's folder keeps the later move from crossing file systems.
    auto temporary = create_temporary_beside(folder);
    if (!temporary)
        return failure(folder_not_writable_error(temporary.error()));
    TRY(temporary->write(bytes));
    // Syncing comes before the move, so the contents are flushed before the file takes the
    // target's name.
    TRY(temporary->sync_and_close());
    if (auto moved = std::move(*temporary).persist(*chosen); !moved)
        return failure(document_save_error(moved.error()));
    return std::optional<fs::path>(std::move(*chosen));
}

}  // namespace tamsel::output
