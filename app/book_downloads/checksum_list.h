#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::book_downloads {

// The checksum of `file` in a source's checksum list (the book library's "SHA256SUMS.txt"):
// the first line that names the file exactly, case-sensitive. A line names a file when it
// holds two consecutive spaces: the text before the first pair is the checksum, the text
// after it, trimmed, the file name; other lines are passed over. Lines end at line feeds,
// with a carriage return before one dropped. The checksum is returned as written, unchecked.
std::optional<std::string> listed_checksum(std::string_view list, std::string_view file);

// Whether a text is a SHA-256 digest as checksum lists write it: 64 hexadecimal digits,
// letters in either case.
bool is_sha256_text(std::string_view text);

// One line of a checksum list inside a book archive.
struct ArchiveChecksum {
    std::string digest;  // 64 hexadecimal digits, as written
    std::string name;    // a path relative to the list's folder, leading '*' removed
};

// The entries of a checksum list inside a book archive ("signature.txt.asc"), in the format
// of the common SHA-256 tools and possibly clear-signed: lines are read up to the first that
// begins "-----BEGIN PGP SIGNATURE"; a line is an entry when its first pair of spaces
// splits it into 64 hexadecimal digits and a name. Every other line (the signature's header
// lines, blank lines, comments) is passed over. The signature itself is not checked.
std::vector<ArchiveChecksum> read_archive_checksums(std::string_view list);

// Compares two checksums ignoring ASCII letter case; texts of different length differ.
bool same_checksum(std::string_view left, std::string_view right);

}  // namespace tamsel::book_downloads
