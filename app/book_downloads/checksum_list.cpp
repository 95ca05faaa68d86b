/*
 * Reads two kinds of checksum list and compares digests. Both readers share one line walker and
 * split a line at its first pair of spaces, but the lookup of a single file stops at its first
 * match, while the archive reader collects entries until the signature begins. Lines that do not
 * fit are no error; a caller sees them only as a missing or shorter result.
 */
#include "app/book_downloads/checksum_list.h"

#include <algorithm>

#include "base/text.h"

namespace tamsel::book_downloads {
namespace {

constexpr std::string_view signature_start = "-----BEGIN PGP SIGNATURE";

// Calls `visit` with each line of `text` (split at line feeds, a carriage return before the
// feed dropped) until it returns false.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    // A text that ends in a line feed leaves nothing after it, so no extra empty line is visited.
    // Blank lines in the middle are visited.
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        // A carriage return at the end of a last line without a line feed stays part of that line.
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (!visit(line))
            return;
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool is_sha256_text(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool same_checksum(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::ranges::equal(left, right, {}, lower_ascii, lower_ascii);
}

std::optional<std::string> listed_checksum(std::string_view list, std::string_view file) {
    std::optional<std::string> found;
    for_each_line(list, [&](std::string_view line) {
        auto const pair = line.find("  ");
        if (pair == std::string_view::npos)
            return true;
        // Only the name is trimmed, and a leading "*" is kept here, unlike in
        // read_archive_checksums.
        if (trim(line.substr(pair + 2)) != file)
            return true;
        found = std::string(line.substr(0, pair));
        return false;
    });
    return found;
}

std::vector<ArchiveChecksum> read_archive_checksums(std::string_view list) {
    std::vector<ArchiveChecksum> entries;
    for_each_line(list, [&](std::string_view line) {
        if (line.starts_with(signature_start))
            return false;
        auto const pair = line.find("  ");
        // The digest must fill everything before the pair, so an indented line is passed over.
        if (pair == std::string_view::npos || !is_sha256_text(line.substr(0, pair)))
            return true;
        auto name = line.substr(pair + 2);
        while (name.starts_with('*'))
            name.remove_prefix(1);
        entries.push_back({std::string(line.substr(0, pair)), std::string(name)});
        return true;
    });
    return entries;
}

}  // namespace tamsel::book_downloads
