#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::import {

// The first block of a source file that format detection looks at.
inline constexpr std::size_t head_size = 65536;

// An encoding of the WHATWG Encoding Standard, by its canonical name ("UTF-8",
// "windows-1252", "UTF-16LE", ...).
struct Encoding {
    std::string_view name;
    bool operator==(Encoding const&) const = default;
};

inline constexpr Encoding utf8_encoding{"UTF-8"};
inline constexpr Encoding utf16le_encoding{"UTF-16LE"};
inline constexpr Encoding utf16be_encoding{"UTF-16BE"};

// The encoding a WHATWG label names (ASCII white space around it ignored, ASCII letters
// compared without case), or nothing for a label the standard does not list.
std::optional<Encoding> encoding_for_label(std::string_view label);

// Decodes bytes to UTF-8 text. A byte-order mark of the encoding itself at the start is
// dropped and every malformed sequence becomes U+FFFD; decoding never fails.
std::string decode_text(std::string_view bytes, Encoding encoding);

// The encoding named by an XML declaration at the start of a block, or nothing.
std::optional<Encoding> declared_xml_encoding(std::string_view block);

// True when the head starts an XML document whose root element is XMLBIBLE (any letter
// case, no prefix), after byte-order marks, white space, declarations, comments and a
// document type declaration.
bool is_zefania_source(std::string_view head);

// True when the head holds the bytes "#columns" anywhere.
bool has_unbound_header(std::string_view head);

// The whole file as strict UTF-8 text; fails with "Source must be Unicode text" and the
// decoding fault as cause. A byte-order mark stays in the text.
Result<std::string> require_unicode_text(std::string bytes);

// The text without its leading U+FEFF characters.
std::string_view strip_byte_order_marks(std::string_view text);

// A source file read through a buffer of its own. Owns the open file.
class SourceFile {
  public:
    // Fails with the operating-system error text.
    static Result<SourceFile> open(std::filesystem::path const& path);

    // Reads up to `count` bytes, fewer only at the end of the file.
    Result<std::string> read(std::size_t count);
    // Everything from the current place to the end.
    Result<std::string> read_rest();
    // One byte, or nothing at the end of the file.
    Result<std::optional<char>> next_byte();

  private:
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit SourceFile(std::FILE* file) : m_file(file) {}
    Result<bool> fill();

    std::unique_ptr<std::FILE, CloseFile> m_file;
    std::string m_buffer;
    std::size_t m_next = 0;
};

// The next line of a text file without its line feed and one carriage return before it;
// nothing at the end of the file. A line that is not UTF-8 fails with "stream did not
// contain valid UTF-8".
Result<std::optional<std::string>> next_source_line(SourceFile& file);

}  // namespace tamsel::import
