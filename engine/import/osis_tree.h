#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::import {

// A parsed OSIS document held compactly: nodes in document order in one array, their texts
// in one arena. A whole-Bible document of tens of megabytes fits in a few times its size,
// where a general-purpose DOM would need ten times that.
class OsisTree {
  public:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    enum class Kind : std::uint8_t { Document, Element, Text, Other };

    // Names that the OSIS reader asks about; every other element name is `other_name`.
    enum Name : std::uint8_t {
        other_name,
        osis,
        osis_text,
        header,
        work,
        ref_system,
        title,
        rights,
        verse,
        note,
        p,
        l,
        q,
        w,
        lb,
        hi,
        foreign,
        reference,
    };

    struct Node {
        Kind kind = Kind::Other;
        Name name = other_name;  // elements in the OSIS namespace or in none; else other_name
        bool holds_verse_or_title = false;  // the node itself or anything below it
        std::uint16_t jesus_quotes = 0;     // q who="Jesus" ancestors up to the nearest verse
        std::uint32_t parent = none;
        std::uint32_t first_child = none;
        std::uint32_t next_sibling = none;
        std::uint32_t text_begin = 0;  // text nodes: the text in the arena
        std::uint32_t text_size = 0;
        std::uint32_t attributes_begin = 0;
        std::uint32_t attributes_size = 0;
    };

    // Parses the whole document. A malformed document, or one with a document type
    // declaration, fails with the XML reader's message and its place. Entities are never
    // expanded and nothing is fetched.
    static Result<OsisTree> parse(std::string_view text);

    std::vector<Node> const& nodes() const { return m_nodes; }
    Node const& node(std::uint32_t index) const { return m_nodes[index]; }
    std::string_view text(Node const& node) const {
        return std::string_view(m_arena).substr(node.text_begin, node.text_size);
    }
    bool is(std::uint32_t index, Name name) const {
        return m_nodes[index].kind == Kind::Element && m_nodes[index].name == name;
    }
    // The value of the attribute of that local name (xml:lang is asked for as "xml:lang"),
    // or nothing.
    std::optional<std::string_view> attribute(std::uint32_t index, std::string_view name) const;

    // Implementation detail of the parser.
    struct Builder;

  private:
    struct Attribute {
        std::uint32_t name_begin, name_size;  // "xml:lang" for the reserved attribute
        std::uint32_t value_begin, value_size;
    };

    std::vector<Node> m_nodes;
    std::vector<Attribute> m_attributes;
    std::string m_arena;
};

}  // namespace tamsel::import
