#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// A reader of our own for the small part of MIME that a saved web page (MHTML) uses:
// headers, Content-Type parameters, boundaries, Base64 and quoted-printable. Not GMime,
// which is not used: it would bring GLib's object system into the sandboxed reader child for
// this alone, it converts charsets through iconv and its own aliases where the other readers
// of the child follow the WHATWG labels (so "us-ascii" reads as windows-1252 everywhere),
// and the depth limit and the reader's own messages would still need a walk over its tree.
// Parts here are views into the file's bytes, so nothing is copied until it is decoded.

namespace tamsel::document_reader {

// Parts deeper than this are not parsed; the reader refuses a file that holds one.
inline constexpr std::size_t mime_depth_limit = 63;

// One part of a MIME message, parsed in place: its views point into the message's bytes,
// which must outlive it.
struct MimePart {
    std::string media_type = "text/plain";  // lower case
    std::string charset = "us-ascii";
    bool charset_given = false;     // the part names its charset
    std::string transfer_encoding;  // the first Content-Transfer-Encoding, lower case
    std::string_view body;          // raw, still encoded
    std::vector<MimePart> parts;    // the subparts of a multipart part, in file order
    bool too_deep = false;          // a part below the depth limit, left unparsed
};

// Parses a message into its tree of parts. Fails with "Saved page is not a MIME message" when
// the bytes do not begin with a header, and with "Multipart part has no boundary" for a
// multipart part without its boundary parameter.
Result<MimePart> parse_mime_message(std::string_view bytes);

// The body with its transfer encoding undone: Base64 (white space ignored, strict otherwise)
// or quoted-printable (malformed escapes kept); any other encoding is the raw body.
Result<std::string> decode_transfer_encoding(MimePart const& part);

// Bytes in a charset named by a label of the WHATWG encoding list, as UTF-8; "us-ascii" reads
// as windows-1252, and a label the list does not know as ASCII with U+FFFD for other bytes.
std::string decode_charset(std::string_view bytes, std::string_view label);

}  // namespace tamsel::document_reader
