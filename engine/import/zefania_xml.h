#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::import {

// The XML events of a Zefania document, pulled one at a time from decoded text. Nothing is
// built beyond the stack of open element names: an empty-element tag comes as its start and
// its end, text comes as written, and each reference ("&" name ";") comes as an event of
// its own between pieces of text. Not-well-formed input (a mismatched end tag, an "&"
// without a reference, a malformed tag) fails with "malformed XML at byte N" and the
// reason as cause.
//
// Not libxml2's xmlTextReader: Zefania files use HTML's named references ("&nbsp;",
// "&auml;") without declaring them, which an XML parser must treat as a fatal error, while
// the import maps each one itself; and the text arrives already decoded from the file's own
// encoding, so that the byte offsets of errors are those of that text.
class ZefaniaXml {
  public:
    enum class Kind {
        Start,
        End,
        Text,
        CData,
        Reference,
        Comment,
        Instruction,
        Declaration,
        DocumentType,
        EndOfDocument
    };

    struct Event {
        Kind kind = Kind::EndOfDocument;
        std::string_view name;        // Start, End: the name as written; Reference: the name
        std::string_view text;        // Text, CData; Declaration: what follows "<?xml"
        std::string_view attributes;  // Start: the raw attribute list
    };

    explicit ZefaniaXml(std::string_view text) : m_text(text) {}

    Result<Event> next();

    // The byte offset reached in the text.
    std::size_t position() const { return m_at; }

  private:
    Result<Event> malformed(std::string reason) const;

    std::string_view m_text;
    std::size_t m_at = 0;
    std::vector<std::string_view> m_open;
    std::optional<std::string_view> m_pending_end;  // of an empty-element tag
};

// The local name of an element (after the first ":") with ASCII letters lower-cased.
std::string zefania_local_name(std::string_view name);

// The value of the first attribute whose full name is exactly `name`, references resolved,
// tab, line feed and carriage return made spaces, trimmed; nothing when there is none. A
// malformed list fails with "malformed attribute in <local>", a value with a bad reference
// with "malformed value of NAME in <local>", each with the reason as cause.
Result<std::optional<std::string>> element_attribute(std::string_view attributes,
                                                     std::string_view element_name,
                                                     std::string_view name);

// Resolves a reference name (the text between "&" and ";") to its character: the five
// predefined names and the decimal and hexadecimal character numbers. Fails with
// "undefined entity &NAME;", "invalid character reference &NAME;" (the number message as
// cause) or "character reference &NAME; is not a character".
Result<std::string> resolve_zefania_reference(std::string_view name);

}  // namespace tamsel::import
