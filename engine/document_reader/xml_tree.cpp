/*
 * Parses XML text with libxml2 into a tree the caller owns, and offers the few steps needed to
 * walk and query it. The walk keeps no state of its own: next_in_document_order goes down into an
 * element first and otherwise relies on next_after_subtree, which climbs through the parent links.
 * Nodes and the names taken from them point into the tree, so they are valid only while the
 * XmlDocument lives.
 */
#include "engine/document_reader/xml_tree.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

namespace tamsel::document_reader {
namespace {

struct FreeParserContext {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// Set when the document declares a document type; the parse stops there, before any of its
// entity declarations can take effect.
void refuse_document_type(void* user, xmlChar const*, xmlChar const*, xmlChar const*) {
    auto* context = static_cast<xmlParserCtxt*>(user);
    // The private pointer serves as a flag: parse_xml clears it before the parse and looks only at
    // whether it is null afterwards.
    context->_private = context;
    xmlStopParser(context);
}

std::string_view view(xmlChar const* text) {
    return text ? std::string_view(reinterpret_cast<char const*>(text)) : std::string_view();
}

}  // namespace

void FreeXmlDocument::operator()(_xmlDoc* document) const {
    xmlFreeDoc(document);
}

Result<XmlDocument> parse_xml(std::string_view text) {
    // The parser takes the length as an int, so a longer text would not survive the cast below.
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return failure("XML document is too large");
    std::unique_ptr<xmlParserCtxt, FreeParserContext> context(
        xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())));
    if (!context)
        return failure("Could not start the XML reader");
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                         XML_PARSE_IGNORE_ENC | XML_PARSE_NOCDATA);
    context->sax->internalSubset = refuse_document_type;
    context->sax->externalSubset = refuse_document_type;
    context->_private = nullptr;
    xmlParseDocument(context.get());
    // Freeing the context does not free its tree. Moving the tree into its owner here means that
    // the failure returns below release it as well.
    XmlDocument document(context->myDoc);
    context->myDoc = nullptr;
    // Tested before wellFormed, so that a refused document type gets its own message whatever
    // state the stopped parse left behind.
    if (context->_private)
        return failure("XML with DTD detected");
    if (!context->wellFormed || !document) {
        xmlError const* error = &context->lastError;
        std::string message = error->message ? error->message : "XML document is not well formed";
        // The parser's messages end in a line end, which would split the message from its line
        // number.
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        return failure(message + " at line " + std::to_string(error->line));
    }
    return document;
}

_xmlNode* first_node(_xmlDoc* document) {
    return document ? document->children : nullptr;
}

_xmlNode* next_in_document_order(_xmlNode* node) {
    // Attributes and entity contents are not part of the walk.
    if (node->type == XML_ELEMENT_NODE && node->children)
        return node->children;
    return next_after_subtree(node);
}

// In <a><b/>x</a>, b leads to the text x; x has no sibling, so the climb reaches a, and from there
// the document, which ends the walk.
_xmlNode* next_after_subtree(_xmlNode* node) {
    while (node) {
        if (node->next)
            return node->next;
        node = node->parent;
        if (node && node->type != XML_ELEMENT_NODE)
            return nullptr;  // back at the document
    }
    return nullptr;
}

std::string_view local_name(_xmlNode* node) {
    return view(node->name);
}

bool is_element(_xmlNode* node) {
    return node->type == XML_ELEMENT_NODE;
}

bool in_namespace(_xmlNode* node, std::string_view namespace_uri) {
    return node->ns && view(node->ns->href) == namespace_uri;
}

std::optional<std::string> attribute(_xmlNode* node, std::string_view name,
                                     std::string_view namespace_uri) {
    for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
        if (view(attr->name) != name)
            continue;
        if (!namespace_uri.empty() && !(attr->ns && view(attr->ns->href) == namespace_uri))
            continue;
        // An attribute with an empty value may give null here. The view turns that into an empty
        // string, so a present but empty attribute still differs from an absent one.
        xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
        std::string text(view(value));
        xmlFree(value);
        return text;
    }
    return std::nullopt;
}

}  // namespace tamsel::document_reader
