/*
 * Checks that a general book module, a tree of titled nodes with optional texts, loads as entries
 * named by their title paths, and that damaged trees are refused with a set message. Each test
 * writes the book's files into a WorkTree, and load then adds a configuration pointing at them and
 * runs the module loader. The files must be in place, and any damage done, before load is called.
 */
#include "converters/sword/book_driver.h"

#include <functional>

#include <gtest/gtest.h>

#include "converters/sword/module_drivers.h"
#include "module_builder.h"

namespace tamsel::sword {
namespace {

using testing::BookNodeRecord;
using testing::WorkTree;

constexpr std::string_view data_prefix = "modules/genbook/test/book";

// The DataPath is the same prefix the book files are written under, so both must change together.
Result<SwordModule> load(WorkTree const& tree) {
    return load_sword_module(testing::write_configuration(
        tree, "test", "Test", "DataPath=./" + std::string(data_prefix) + "\nModDrv=RawGenBook\n"));
}

TEST(GeneralBook, KeysAreTitlePathsFromTheRoot) {
    WorkTree tree("book");
    // A parent is a byte offset into the index, at four bytes a node: 0 is the root and 4 is the
    // second node, Part One. The root itself carries 0xFFFFFFFF as its parent.
    testing::write_general_book(tree, data_prefix,
                                {
                                    {.parent = 0xFFFFFFFF, .title = "", .text = {}},
                                    {.parent = 0, .title = "Part One", .text = {}},
                                    {.parent = 4, .title = "Chapter 1", .text = "<p>Text</p>"},
                                    {.parent = 0, .title = "Preface", .text = "Hello"},
                                    {.parent = 4, .title = "", .text = "Untitled"},
                                    {.parent = 4, .title = "Chapter 2", .text = ""},
                                });
    auto module = load(tree);
    ASSERT_TRUE(module) << module.error().render();
    auto const& entries = module->entries;
    // Six nodes give three entries, because the root, Part One and Chapter 2 have no text.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].reference, "Part One / Chapter 1");
    EXPECT_EQ(entries[0].kind, "entry");
    // The number is the node's place in the tree counted from 0, with nodes that give no entry
    // counted as well.
    EXPECT_EQ(entries[0].source_location, "tree:2");
    EXPECT_EQ(entries[0].reading.plain_text, "Text");
    EXPECT_EQ(entries[1].reference, "Preface");
    // An untitled node adds nothing to the path, so its entry carries the path of its parent.
    EXPECT_EQ(entries[2].reference, "Part One");
    EXPECT_EQ(entries[2].source_location, "tree:4");
}

TEST(GeneralBook, BrokenTreesGiveTheirMessages) {
    struct Case {
        std::string_view label;
        std::vector<BookNodeRecord> nodes;
        std::function<void(WorkTree const&)> damage;
        std::string_view message;
    };
    // Cases without file damage still need a callable, because calling an empty std::function
    // throws.
    auto const nothing = [](WorkTree const&) {};
    std::string const base = "library/" + std::string(data_prefix);
    // Offset 6 is no multiple of four, and offset 4 would be a second node where there is only
    // one. In the cycle the first node names the second as its parent and the second names the
    // first, so a walk to the root would never end. The remaining cases overwrite one file: ten
    // bytes are not a whole number of index entries, and the twelve 0xFF bytes fill the header so
    // that the title Ab runs to the end of the file without a NUL.
    Case const cases[] = {
        {"parent not a node position",
         {{.parent = 6, .title = "A", .text = "x"}},
         nothing,
         "Invalid book parent offset"},
        {"parent past the last node",
         {{.parent = 4, .title = "A", .text = "x"}},
         nothing,
         "Book parent outside index"},
        {"cycle",
         {{.parent = 4, .title = "A", .text = "x"}, {.parent = 0, .title = "B", .text = "y"}},
         nothing,
         "Cycle in book index"},
        {"index of ten bytes",
         {{.title = "A", .text = "x"}},
         [&](WorkTree const& tree) { tree.write(base + ".idx", std::string(10, '\0')); },
         "Incomplete book index"},
        {"header past the nodes",
         {{.title = "A", .text = "x"}},
         [&](WorkTree const& tree) { tree.write(base + ".dat", std::string(8, '\xFF')); },
         "Book node outside index"},
        {"title without its end",
         {{.title = "A", .text = "x"}},
         [&](WorkTree const& tree) { tree.write(base + ".dat", std::string(12, '\xFF') + "Ab"); },
         "Unterminated book title"},
        {"text past the texts",
         {{.title = "A", .text = "xyz"}},
         [&](WorkTree const& tree) { tree.write(base + ".bdt", "x"); },
         "Index outside data: offset 0, length 3, available 1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        WorkTree tree("book-broken");
        testing::write_general_book(tree, data_prefix, c.nodes);
        // The damage has to come after the valid book is written, or the writer would replace it.
        c.damage(tree);
        auto module = load(tree);
        ASSERT_FALSE(module);
        EXPECT_EQ(module.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::sword
