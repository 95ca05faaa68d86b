#pragma once

#include <span>
#include <string_view>

#include "base/result.h"

namespace tamsel {

// One attribute of a start tag. Namespace declarations (xmlns, xmlns:p) are not reported.
struct XmlAttribute {
    std::string_view local_name;
    bool prefixed;           // written with a prefix (so in a namespace); xml:lang included
    std::string_view value;  // references resolved, white space normalised as XML requires
};

// Receives the nodes of XML content in document order. Views are valid only during the call.
class XmlContentHandler {
  public:
    virtual ~XmlContentHandler() = default;
    // `in_namespace`: the element has a prefix or a default namespace is in scope.
    virtual void start_element(std::string_view local_name, bool in_namespace,
                               std::span<XmlAttribute const> attributes) = 0;
    virtual void end_element(std::string_view local_name) = 0;
    // Character data, references resolved and line ends normalised; one piece of text may
    // arrive in several calls.
    virtual void text(std::string_view text) = 0;
    virtual void comment() {}
    virtual void processing_instruction() {}
};

// Why a reader of our own rather than libxml2: stored markup is checked on every verse that
// is written or read, so the reader must be cheap per fragment and safe on hostile files.
// This reader takes the fragment as it is (no wrapped copy, no tree, no global parser state
// or error handler shared between threads), knows no document type declaration or entity
// at all rather than relying on options to turn them off, has no nesting limit of its own
// (libxml2 stops at 256 levels unless told otherwise), and reports faults in our own words
// with a line and column counted in the fragment itself.
//
// Reads `content` as the content of one element named `wrapper` (the text
// "<wrapper>" + content + "</wrapper>") with the rules of XML 1.0 and of namespaces in XML:
// no document type declaration, so the only named references are the five predefined ones.
// The handler sees the wrapper's start first and its end last. Nesting depth is limited
// only by memory; the reader is iterative.
//
// On the first fault, returns an error such as "element `i` is not closed at line 1
// column 12", counted in `content` (lines and characters from 1). The handler may have seen
// nodes before the fault.
Result<void> read_xml_content(std::string_view content, std::string_view wrapper,
                              XmlContentHandler& handler);

}  // namespace tamsel
