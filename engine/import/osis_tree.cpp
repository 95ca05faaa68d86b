/*
 * Turns XML text into the compact node array by driving libxml2's SAX interface, so no DOM is
 * built. The parse function installs C callbacks that find the Builder through the parser context
 * and append nodes, attributes and arena text as the reader meets them. The Builder keeps the open
 * element and the first error, and a document type declaration stops the reader. Once the reading
 * has succeeded, two passes over the finished array fill in the flags and quotation counts that
 * depend on descendants and ancestors. Both passes rely on parents standing before their children.
 */
#include "engine/import/osis_tree.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/text.h"

namespace tamsel::import {

namespace {

constexpr std::string_view osis_namespace = "http://www.bibletechnologies.net/2003/OSIS/namespace";
constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

// The comparison is exact and case-sensitive, so "osistext" comes out as other_name. A new name
// needs an entry here as well as in the enum, or its elements stay other_name.
OsisTree::Name name_of(std::string_view local) {
    using N = OsisTree::Name;
    static constexpr std::pair<std::string_view, N> names[] = {
        {"osis", N::osis},
        {"osisText", N::osis_text},
        {"header", N::header},
        {"work", N::work},
        {"refSystem", N::ref_system},
        {"title", N::title},
        {"rights", N::rights},
        {"verse", N::verse},
        {"note", N::note},
        {"p", N::p},
        {"l", N::l},
        {"q", N::q},
        {"w", N::w},
        {"lb", N::lb},
        {"hi", N::hi},
        {"foreign", N::foreign},
        {"reference", N::reference},
    };
    for (auto const& [text, name] : names) {
        if (text == local)
            return name;
    }
    return N::other_name;
}

// The reader passes a null URI for an element or attribute without a namespace; this turns it into
// an empty view, which can be compared without a null check.
std::string_view view(xmlChar const* text) {
    return text ? std::string_view(reinterpret_cast<char const*>(text)) : std::string_view{};
}

}  // namespace

// State of one parse. Being nested in OsisTree, it may write the tree's private arrays, which the
// free callback functions below cannot do. The last_child array runs parallel to the tree's nodes,
// so both must grow together.
struct OsisTree::Builder {
    OsisTree tree;
    std::uint32_t current = 0;              // the open element (or the document node)
    std::vector<std::uint32_t> last_child;  // per node, its last child so far
    std::string error;
    xmlParserCtxtPtr context = nullptr;

    // Links a node in as the newest child of the open element and returns its index. For a p
    // holding the text "a" and then an l, with p at index 1, the text becomes 2 and the l 3: p's
    // first_child is 2 and the text's next_sibling is 3.
    std::uint32_t append(Node node) {
        auto const index = static_cast<std::uint32_t>(tree.m_nodes.size());
        node.parent = current;
        auto& parent_last = last_child[current];
        if (parent_last == none)
            tree.m_nodes[current].first_child = index;
        else
            tree.m_nodes[parent_last].next_sibling = index;
        // This must come before the push_back on last_child below, which may move the array and
        // leave the reference dangling.
        parent_last = index;
        tree.m_nodes.push_back(node);
        last_child.push_back(none);
        return index;
    }

    // Returns an offset and not a pointer, because the arena may move whenever it grows.
    std::uint32_t add_text(std::string_view text) {
        auto const begin = static_cast<std::uint32_t>(tree.m_arena.size());
        tree.m_arena.append(text);
        return begin;
    }

    void characters(std::string_view text) {
        auto const last = last_child[current];
        // The reader hands long text over in pieces; they form one text node.
        if (last != none && tree.m_nodes[last].kind == Kind::Text &&
            tree.m_nodes[last].text_begin + tree.m_nodes[last].text_size == tree.m_arena.size()) {
            tree.m_arena.append(text);
            tree.m_nodes[last].text_size += static_cast<std::uint32_t>(text.size());
            return;
        }
        // A node between two pieces keeps them apart: text, a comment and more text give three
        // nodes, since the comment is then the last child.
        Node node;
        node.kind = Kind::Text;
        node.text_begin = add_text(text);
        node.text_size = static_cast<std::uint32_t>(text.size());
        append(node);
    }

    void start_element(xmlChar const* local_name, xmlChar const* uri, int attribute_count,
                       xmlChar const** attributes) {
        OsisTree::Node node;
        node.kind = OsisTree::Kind::Element;
        auto const ns = view(uri);
        // Elements of a foreign namespace keep other_name even if their local name is known, so a
        // title from another vocabulary is not taken for an OSIS title.
        if (ns.empty() || ns == osis_namespace)
            node.name = name_of(view(local_name));
        // The attributes of one element are pushed without a break, so a start and a count are
        // enough to find them again.
        node.attributes_begin = static_cast<std::uint32_t>(tree.m_attributes.size());
        for (int index = 0; index < attribute_count; ++index) {
            // libxml2 passes five pointers per attribute: local name, prefix, namespace URI, start
            // of the value and its end. The value is not null-terminated, so its length comes from
            // the last two.
            xmlChar const* const* attribute = attributes + 5 * index;
            std::string name(view(attribute[0]));
            if (view(attribute[2]) == xml_namespace)
                name = "xml:" + name;
            std::string_view value(reinterpret_cast<char const*>(attribute[3]),
                                   static_cast<std::size_t>(attribute[4] - attribute[3]));
            // Without entity replacement the reader writes every "&" of an attribute value as
            // "&#38;"; turn them back.
            std::string decoded;
            // One pass from left to right, and what it produces is not scanned again: "a&#38;b"
            // becomes "a&b", and "&#38;#38;" becomes "&#38;".
            for (std::size_t at = 0; at < value.size();) {
                if (value.substr(at, 5) == "&#38;") {
                    decoded.push_back('&');
                    at += 5;
                } else {
                    decoded.push_back(value[at++]);
                }
            }
            auto const name_begin = add_text(name);
            auto const value_begin = add_text(decoded);
            tree.m_attributes.push_back({name_begin, static_cast<std::uint32_t>(name.size()),
                                         value_begin, static_cast<std::uint32_t>(decoded.size())});
        }
        node.attributes_size =
            static_cast<std::uint32_t>(tree.m_attributes.size()) - node.attributes_begin;
        // The new element becomes the parent of whatever follows until end_element steps back to
        // its own parent.
        current = append(node);
    }

    void end_element() { current = tree.m_nodes[current].parent; }

    // Keeps the first message, so an error that stopping the reader may raise cannot replace the
    // real cause.
    void fail(std::string message) {
        if (error.empty())
            error = std::move(message);
        xmlStopParser(context);
    }
};

namespace {

// The callbacks receive the parser context as their user data, and parse stores the Builder in its
// _private field before reading starts.
OsisTree::Builder& builder_of(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return *static_cast<OsisTree::Builder*>(parser->_private);
}

void on_start_element(void* context, xmlChar const* local_name, xmlChar const*, xmlChar const* uri,
                      int, xmlChar const**, int attribute_count, int, xmlChar const** attributes) {
    builder_of(context).start_element(local_name, uri, attribute_count, attributes);
}

void on_end_element(void* context, xmlChar const*, xmlChar const*, xmlChar const*) {
    builder_of(context).end_element();
}

void on_characters(void* context, xmlChar const* text, int size) {
    builder_of(context).characters(
        std::string_view(reinterpret_cast<char const*>(text), static_cast<std::size_t>(size)));
}

// Comments and processing instructions take a place among the siblings but carry no content.
void on_other(void* context) {
    auto& builder = builder_of(context);
    OsisTree::Node node;
    node.kind = OsisTree::Kind::Other;
    builder.append(node);
}

void on_comment(void* context, xmlChar const*) {
    on_other(context);
}

void on_processing_instruction(void* context, xmlChar const*, xmlChar const*) {
    on_other(context);
}

// Called when the reader meets a document type declaration; the parse ends there with the line
// number in the message.
void on_internal_subset(void* context, xmlChar const*, xmlChar const*, xmlChar const*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    builder_of(context).fail("document type declarations are not allowed (line " +
                             std::to_string(xmlSAX2GetLineNumber(parser)) + ")");
}

xmlEntityPtr on_get_entity(void*, xmlChar const* name) {
    // Only the predefined entities exist: there is never a document type declaration.
    return xmlGetPredefinedEntity(name);
}

// Warnings are ignored. Of the errors, the first one is kept, since later ones are often mere
// consequences of it. The reader ends its messages with a newline, which is trimmed so that the
// place can follow on the same line; int2 holds the column.
void on_error(void* context, xmlErrorPtr error) {
    if (!context || !error || error->level < XML_ERR_ERROR)
        return;
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    if (!parser->_private)
        return;
    auto& builder = builder_of(context);
    if (!builder.error.empty())
        return;
    std::string message = error->message ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    builder.error = message + " (line " + std::to_string(error->line) + ", column " +
                    std::to_string(error->int2) + ")";
}

}  // namespace

// A linear search over the element's own attributes; the first match wins. An empty value is
// returned as an empty view, distinct from nothing. The view points into the arena, so it must not
// outlive the tree.
std::optional<std::string_view> OsisTree::attribute(std::uint32_t index,
                                                    std::string_view name) const {
    auto const& node = m_nodes[index];
    for (std::uint32_t at = node.attributes_begin;
         at < node.attributes_begin + node.attributes_size; ++at) {
        auto const& attribute = m_attributes[at];
        if (std::string_view(m_arena).substr(attribute.name_begin, attribute.name_size) == name)
            return std::string_view(m_arena).substr(attribute.value_begin, attribute.value_size);
    }
    return std::nullopt;
}

Result<OsisTree> OsisTree::parse(std::string_view text) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    // The reader takes the size as an int, so a longer text has to be refused before the cast
    // below.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return failure("Source document is too large");

    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    // Without this magic number libxml2 ignores the namespace-aware element callbacks and the
    // structured error callback.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = on_start_element;
    handler.endElementNs = on_end_element;
    handler.characters = on_characters;
    // White space and CDATA sections go the same way as ordinary text, so spacing between elements
    // is kept and a CDATA section joins the text around it.
    handler.ignorableWhitespace = on_characters;
    handler.cdataBlock = on_characters;
    handler.comment = on_comment;
    handler.processingInstruction = on_processing_instruction;
    handler.internalSubset = on_internal_subset;
    handler.getEntity = on_get_entity;
    handler.serror = on_error;

    Builder builder;
    Node document;
    document.kind = Kind::Document;
    // The document node takes index 0 by hand, because append needs an existing current node to
    // link to.
    builder.tree.m_nodes.push_back(document);
    builder.last_child.push_back(none);

    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(
        xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())), xmlFreeParserCtxt);
    if (!context)
        return failure("Could not start the XML reader");
    builder.context = context.get();
    // Replaces the contents of the context's own handler table, which stays owned by the context.
    // The default callbacks that would build a DOM are overwritten with it.
    std::memcpy(context->sax, &handler, sizeof handler);
    context->_private = &builder;
    // No network, no entity expansion, and the text is UTF-8 whatever its declaration says:
    // it was decoded before it came here. The reader's own limits (nesting depth 256, text
    // nodes of 10 MB) stay on.
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC);
    xmlSwitchEncoding(context.get(), XML_CHAR_ENCODING_UTF8);
    xmlParseDocument(context.get());
    // The reader makes a document of its own for a type declaration's entities even under
    // our handlers (the declaration is refused above); it is the caller's to free.
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    bool const well_formed = context->wellFormed;
    // The recorded message comes first because it names a cause and a place; the general one
    // covers a failure that left no message.
    if (!builder.error.empty())
        return failure(builder.error);
    if (!well_formed)
        return failure("malformed XML document");

    // Below-first pass: what each subtree holds. Nodes come in document order, so every
    // child lies after its parent.
    auto& nodes = builder.tree.m_nodes;
    // Visits the last index down to 1. Index 0 has no parent to pass its flag to, but still
    // receives one from its children.
    for (std::size_t index = nodes.size(); index-- > 1;) {
        auto& node = nodes[index];
        if (node.kind == Kind::Element && (node.name == Name::verse || node.name == Name::title))
            node.holds_verse_or_title = true;
        if (node.holds_verse_or_title)
            nodes[node.parent].holds_verse_or_title = true;
    }
    // Above-first pass: quotations of Jesus between a node and its nearest verse element.
    for (std::size_t index = 1; index < nodes.size(); ++index) {
        auto const parent = nodes[index].parent;
        // The count starts again at 0 directly under a verse. With a verse holding a q of Jesus
        // that holds a second one with text, the outer q gets 0, the inner q 1 and the text 2. The
        // parent's count is already final here, as its index is lower.
        if (parent == 0 || builder.tree.is(parent, Name::verse)) {
            nodes[index].jesus_quotes = 0;
            continue;
        }
        bool const quote =
            builder.tree.is(parent, Name::q) &&
            builder.tree.attribute(parent, "who") == std::optional<std::string_view>("Jesus");
        nodes[index].jesus_quotes = static_cast<std::uint16_t>(nodes[parent].jesus_quotes + quote);
    }
    // The tree is a member of the builder, so without the explicit move its arrays would be
    // copied.
    return std::move(builder.tree);
}

}  // namespace tamsel::import
