#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct _xmlDoc;
struct _xmlNode;

namespace tamsel::document_reader {

struct FreeXmlDocument {
    void operator()(_xmlDoc* document) const;
};
using XmlDocument = std::unique_ptr<_xmlDoc, FreeXmlDocument>;

// Parses UTF-8 text into a tree, never touching the network, never expanding entities and
// ignoring any encoding the text names. A document type declaration is refused with "XML with
// DTD detected"; a parse error gives the parser's message with its line.
Result<XmlDocument> parse_xml(std::string_view text);

// The next node after `node` in document order (each element before its children), or null.
_xmlNode* next_in_document_order(_xmlNode* node);
// The next node after `node` and everything inside it, or null.
_xmlNode* next_after_subtree(_xmlNode* node);
_xmlNode* first_node(_xmlDoc* document);

// An element's local name, and the value of its attribute with the given local name in any
// namespace (or, with `namespace_uri`, in that namespace only); nothing when absent.
std::string_view local_name(_xmlNode* node);
bool in_namespace(_xmlNode* node, std::string_view namespace_uri);
bool is_element(_xmlNode* node);
std::optional<std::string> attribute(_xmlNode* node, std::string_view name,
                                     std::string_view namespace_uri = {});

}  // namespace tamsel::document_reader
