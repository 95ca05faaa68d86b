/*
 * Turns a general book, a tree of titled nodes, into a flat list of entries. The index file gives
 * the offset of each node in the data file, and a node there gives its parent, its title and,
 * where it has one, the place of its text in a third file. All nodes are read before any key is
 * made, because a parent is named by index position and may come after its child. Entries keep the
 * index order, and the first failure ends the whole read.
 */
#include "converters/sword/book_driver.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "converters/sword/data_files.h"
#include "converters/sword/text_decoding.h"

namespace tamsel::sword {
namespace {

// Not a multiple of 4, so it can't be mistaken for a real parent offset, but it has to be tested
// before the check for one.
constexpr std::uint32_t no_parent = 0xFFFFFFFF;
// Parent, next sibling and first child come before the title.
constexpr std::uint64_t node_header_size = 12;

// `text` is a view into the text file's bytes, which must outlive the node.
struct BookNode {
    std::uint32_t parent = no_parent;  // the parent's index position times 4
    std::string title;
    std::string_view text;
};

Result<BookNode> read_node(ConfigurationFields const& fields, std::string_view nodes,
                           std::string_view texts, std::uint32_t offset) {
    BookNode node;
    node.parent = TRY(read_u32_le(nodes, offset));
    // The header size is 64 bits wide, so the sum can't wrap for an offset near the 32-bit limit.
    if (offset + node_header_size > nodes.size())
        return failure("Book node outside index");
    std::uint64_t title_start = offset + node_header_size;
    std::size_t title_end =
        title_start < nodes.size() ? nodes.find('\0', title_start) : std::string_view::npos;
    if (title_end == std::string_view::npos)
        return failure("Unterminated book title");
    // For a node at offset 0 titled "Abc", the title fills bytes 12 to 14, its terminator is byte
    // 15, the extra size is at 16 and 17, and the extra data starts at 18.
    node.title = TRY(decode_text(fields, nodes.substr(title_start, title_end - title_start)));
    std::uint16_t extra_size = TRY(read_u16_le(nodes, title_end + 1));
    std::string_view extra = TRY(data_slice(nodes, title_end + 3, extra_size));
    // Extra data too short for an offset and a size: the node only holds its title.
    if (extra.size() >= 8) {
        auto text_offset = TRY(read_u32_le(extra, 0));
        auto text_size = TRY(read_u32_le(extra, 4));
        node.text = TRY(data_slice(texts, text_offset, text_size));
    }
    return node;
}

// The key of every node, built once: a node's key is its parent's key and its own title.
// Walking up stops at a node whose key is known, so a deep tree is walked once, not once per
// node.
class TitlePaths {
  public:
    explicit TitlePaths(std::vector<BookNode> const& nodes)
        : m_nodes(nodes), m_keys(nodes.size()) {}

    // Climbs from `start`, which must be a valid index position, then builds the keys downwards
    // from the top. With an untitled root 0, "Part" as 1 under it and "One" as 2 under that,
    // key(2) climbs 2, 1, 0 and stores "", "Part" and "Part / One". A later child of 1 stops
    // climbing at 1.
    Result<std::string> key(std::uint32_t start) {
        std::vector<std::uint32_t> chain;
        std::unordered_set<std::uint32_t> visited;
        std::optional<std::uint32_t> current = start;
        while (current && !m_keys[*current]) {
            std::uint32_t node = *current;
            visited.insert(node);
            chain.push_back(node);
            std::uint32_t parent = m_nodes[node].parent;
            if (parent == no_parent) {
                current.reset();
                break;
            }
            if (parent % 4 != 0)
                return failure("Invalid book parent offset");
            std::uint32_t next = parent / 4;
            if (next >= m_nodes.size())
                return failure("Book parent outside index");
            // Keys are stored only after the climb, so a loop of parents, or a node that is its
            // own parent, would otherwise never end.
            if (visited.contains(next))
                return failure("Cycle in book index");
            current = next;
        }
        std::string path = current ? *m_keys[*current] : std::string();
        for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
            std::string const& title = m_nodes[*node].title;
            // An untitled node adds no separator either and shares its parent's key.
            if (!title.empty()) {
                if (!path.empty())
                    path += " / ";
                path += title;
            }
            m_keys[*node] = path;
        }
        return path;
    }

  private:
    std::vector<BookNode> const& m_nodes;
    std::vector<std::optional<std::string>> m_keys;
};

}  // namespace

Result<std::vector<SwordEntry>> read_general_book(DriverInput const& input) {
    auto const index =
        TRY(read_module_file(input.library, data_file_name(input.data_path, ".idx")));
    auto const nodes_data =
        TRY(read_module_file(input.library, data_file_name(input.data_path, ".dat")));
    auto const texts =
        TRY(read_module_file(input.library, data_file_name(input.data_path, ".bdt")));
    if (index.size() % 4 != 0)
        return failure("Incomplete book index");

    std::vector<BookNode> nodes;
    nodes.reserve(index.size() / 4);
    for (std::uint64_t at = 0; at < index.size(); at += 4)
        nodes.push_back(
            TRY(read_node(input.fields, nodes_data, texts, TRY(read_u32_le(index, at)))));

    TitlePaths paths(nodes);
    std::vector<SwordEntry> entries;
    for (std::uint32_t number = 0; number < nodes.size(); ++number) {
        // A node without text gives no entry, but its title still appears in the keys of the nodes
        // below it.
        if (nodes[number].text.empty())
            continue;
        std::string key = TRY(paths.key(number));
        // The number is the index position, so skipped nodes leave gaps in it. It also tells apart
        // two entries whose title paths are the same.
        entries.push_back(
            TRY(decode_record(input.fields, std::move(key), nodes[number].text, "entry",
                              "tree:" + std::to_string(number), input.reading)));
    }
    return entries;
}

}  // namespace tamsel::sword
