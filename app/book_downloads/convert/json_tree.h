#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::book_downloads {

// A read-only JSON document held as one flat list of nodes in document order and one buffer
// of their texts. A downloaded edition can be a hundred megabytes of text; a tree of
// separate values would take several times that, this takes the text and a few words per
// value.
class JsonTree {
  public:
    enum class Type : std::uint8_t { Null, Boolean, Number, String, Array, Object };

    // A node: its type, the index one past its last descendant, and for strings the text,
    // for object members the key (both as ranges of the text buffer).
    struct Node {
        Type type = Type::Null;
        std::uint32_t end = 0;
        std::uint64_t text_offset = 0;
        std::uint32_t text_size = 0;
        std::uint32_t key_size = 0;
        std::uint64_t key_offset = 0;
    };

    // Reads a whole document as strictly as the program's own JSON reader, with its
    // messages: no byte-order mark, valid UTF-8 and paired surrogates only, at most 128
    // levels of nesting, no key twice in one object, nothing after the value.
    static Result<JsonTree> parse(std::string_view text);

    static constexpr std::uint32_t root = 0;

    Type type(std::uint32_t node) const { return m_nodes[node].type; }
    // The text of a string node.
    std::string_view text(std::uint32_t node) const;
    // The key under which a node stands in its object.
    std::string_view key(std::uint32_t node) const;
    // The children of an array or object, in document order.
    std::vector<std::uint32_t> children(std::uint32_t node) const;
    // The children of an object in ascending byte order of key.
    std::vector<std::uint32_t> members_by_key(std::uint32_t node) const;
    // The member of an object with the given key; nothing when absent or not an object.
    std::optional<std::uint32_t> member(std::uint32_t node, std::string_view key) const;
    // The text of a member that is a string; nothing when it is absent or of another type.
    std::optional<std::string_view> string_member(std::uint32_t node, std::string_view key) const;

  private:
    friend class JsonTreeBuilder;
    std::vector<Node> m_nodes;
    std::string m_texts;
};

}  // namespace tamsel::book_downloads
