#include "engine/assistant/operations.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/documents/options_store.h"
#include "engine/library/module_writer.h"
#include "engine/search/search_tokens.h"
#include "scratch_tree.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTree;

fs::path builtin_folder() {
    return fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books";
}

std::string token_column(std::string_view text, bool exact) {
    std::string column;
    for (auto const& token : search_tokens(text, exact)) {
        if (!column.empty())
            column += ' ';
        column += hex_token(token);
    }
    return column;
}

std::string note_id(int number) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", number);
    return id;
}

// A data folder with a library whose shared folder holds documents and instruction files, a
// notes store, and the installed modules: the built-in KJV, a Bible with a verse range and a
// module made from a shared document.
class AssistantReads : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(builtin_folder() / "bibles/kjv.bible"))
            GTEST_SKIP() << "the built-in KJV is not built";
        data = tree.folder("data");
        shared = tree.folder("shared");
        tree.write("shared/README", "Top rules.");
        tree.write("shared/sub/README.md", "Sub rules.");
        tree.write("shared/deep/README", "Deep rules.");
        tree.write("shared/private/README", "Private rules.");
        for (char const* document : {"a.pdf", "sub/b.pdf", "deep/c.pdf", "private/p.pdf"})
            tree.write(fs::path("shared") / document, "%PDF-1.4");
        tree.write("outside/o.pdf", "%PDF-1.4");

        library.emplace(*open_library(data));
        Options options;
        options.folders = {shared};
        options.never_share = {shared / "private"};
        ASSERT_TRUE(configure_library(*library, options, false));

        add_page(shared / "a.pdf", 1, "Grace and peace to you.");
        add_page(shared / "a.pdf", 2, std::string(12001, 'x') + " grace");
        add_page(shared / "sub/b.pdf", 1, "Grace abounding.");
        add_page(shared / "private/p.pdf", 1, "Grace in private.");
        add_page(tree / "outside/o.pdf", 1, "Grace outside.");

        notes.emplace(*notes::NotesStore::open(data));

        ModuleContent range_bible;
        range_bible.metadata = ModuleMetadata::create("ranges", "bible", "Range Bible");
        range_bible.add_book("GEN", "Genesis");
        for (auto [first, last] : {std::pair{1u, 3u}, {4u, 6u}, {7u, 7u}}) {
            ChapterVerse row;
            row.reference = VerseRef{"GEN", 1, first};
            row.end_verse = last;
            row.markup = "Verses <i>" + std::to_string(first) + "</i> &amp; on.";
            range_bible.verses.push_back(std::move(row));
        }
        range_key = write_module(data / "modules", range_bible)->string();

        ModuleContent from_document = range_bible;
        from_document.metadata = ModuleMetadata::create("library-sub-b", "book", "Book B");
        from_document.metadata.source = (shared / "sub/b.pdf").string();
        library_key = write_module(data / "modules", from_document)->string();

        modules.emplace(std::vector<fs::path>{data / "modules"}, builtin_folder(),
                        std::vector<std::string>{});
        modules->rescan();
        for (auto const& module : modules->snapshot().modules)
            if (module.metadata.id == "kjv")
                kjv_key = module.key;
        ASSERT_FALSE(kjv_key.empty());
        snapshot = *sharing_snapshot(*library);
    }

    void add_page(fs::path const& path, std::uint32_t number, std::string const& text) {
        auto& db = library->connection;
        auto page = *db.prepare("INSERT INTO pages(path,number,text,machine) VALUES(?1,?2,?3,0)");
        ASSERT_TRUE(page.bind_text(1, path.string()));
        ASSERT_TRUE(page.bind_int64(2, number));
        ASSERT_TRUE(page.bind_text(3, text));
        ASSERT_TRUE(page.run());
        auto words = *db.prepare(
            "INSERT INTO words(path,page,text,machine,folded,exact,strong) "
            "VALUES(?1,?2,?3,0,?4,?5,'')");
        ASSERT_TRUE(words.bind_text(1, path.string()));
        ASSERT_TRUE(words.bind_int64(2, number));
        ASSERT_TRUE(words.bind_text(3, text));
        ASSERT_TRUE(words.bind_text(4, token_column(text, false)));
        ASSERT_TRUE(words.bind_text(5, token_column(text, true)));
        ASSERT_TRUE(words.run());
        for (auto const& token : search_tokens(text, false)) {
            auto vocabulary =
                *db.prepare("INSERT OR IGNORE INTO vocabulary(token,exact) VALUES(?1,0)");
            ASSERT_TRUE(vocabulary.bind_text(1, token));
            ASSERT_TRUE(vocabulary.run());
        }
    }

    void add_note(int number, std::string title, std::string html, bool deleted = false) {
        notes::Item item = notes::Item::new_item("topic");
        item.id = note_id(number);
        item.title = std::move(title);
        item.html = std::move(html);
        item.label = "L" + std::to_string(number);
        auto saved = notes->save_item(item);
        ASSERT_TRUE(saved) << saved.error().render();
        if (deleted) {
            saved->deleted = true;
            ASSERT_TRUE(notes->save_item(*saved));
        }
    }

    Result<json::Value> run(Request::Variant operation) {
        return assistant_request(snapshot, Request{std::move(operation)}, *library, *notes,
                                 *modules, data / "assistant-search");
    }

    ScratchTree tree;
    fs::path data, shared;
    std::optional<Library> library;
    std::optional<notes::NotesStore> notes;
    std::optional<Modules> modules;
    std::string kjv_key, range_key, library_key;
    SharingSnapshot snapshot;
};

std::vector<std::string> field(json::Value const& array, char const* name) {
    std::vector<std::string> values;
    for (auto const& element : array)
        values.push_back(element[name].is_string() ? element[name].get<std::string>()
                                                   : element[name].dump());
    return values;
}

TEST_F(AssistantReads, SnapshotWithholdsNothingShareableAndSortsByDepth) {
    std::string const s = shared.string();
    std::vector<ReadmeEntry> const expected = {{s, s + "/README", "Top rules."},
                                               {s + "/deep", s + "/deep/README", "Deep rules."},
                                               {s + "/sub", s + "/sub/README.md", "Sub rules."}};
    EXPECT_EQ(snapshot.readmes, expected);
    EXPECT_TRUE(snapshot.refusals.empty());
    EXPECT_FALSE(snapshot.deeper_readmes_deferred);
    EXPECT_EQ(readme_entries_to_send(snapshot), expected);
}

TEST_F(AssistantReads, SearchLibraryKeepsSharedPagesAndCarriesEachInstructionOnce) {
    auto found = run(Request::SearchLibrary{"grace"});
    ASSERT_TRUE(found) << found.error().render();
    auto const& quoted = (*found)["quoted_data"];
    std::vector<std::string> paths;
    for (auto const& source : quoted)
        paths.push_back(source["target"]["path"].get<std::string>() + "#" +
                        source["target"]["page"].dump());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{(shared / "a.pdf#1").string(),
                                               (shared / "a.pdf#2").string(),
                                               (shared / "sub/b.pdf#1").string()}));
    EXPECT_EQ(field(quoted, "id"), (std::vector<std::string>{"1", "2", "3"}));
    for (auto const& source : quoted)
        EXPECT_LE(source["text"].get<std::string>().size(), 250u);  // the page's snippet
    // Top and sub, once each; the deep folder was not read.
    auto instructions = field((*found)["instructions"], "text");
    std::sort(instructions.begin(), instructions.end());
    EXPECT_EQ(instructions, (std::vector<std::string>{"Sub rules.", "Top rules."}));

    auto again = run(Request::SearchLibrary{"grace"});
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)["instructions"].empty());
    EXPECT_EQ((*again)["quoted_data"][0]["id"], "4");  // numbers run on across rounds

    EXPECT_TRUE(run(Request::SearchLibrary{std::string(500, 'g')}));
    EXPECT_EQ(run(Request::SearchLibrary{std::string(501, 'g')}).error().message(),
              "Search is too long");
    auto blank = run(Request::SearchLibrary{"   "});
    ASSERT_TRUE(blank);
    EXPECT_EQ(json::to_compact(*blank), R"({"instructions":[],"quoted_data":[]})");
}

TEST_F(AssistantReads, ReadPage) {
    std::string const path = (shared / "a.pdf").string();
    auto page = run(Request::ReadPage{path, 2});
    ASSERT_TRUE(page) << page.error().render();
    auto const& source = (*page)["quoted_data"][0];
    EXPECT_EQ(source["label"], "a.pdf \u00B7 page 2");
    EXPECT_EQ(json::to_compact(source["target"]),
              R"({"kind":"document","page":2,"path":")" + path + R"("})");
    EXPECT_EQ(source["text"], std::string(12000, 'x'));  // the whole page, cut to 12,000
    EXPECT_EQ(field((*page)["instructions"], "text"), std::vector<std::string>{"Top rules."});

    auto twice = run(Request::ReadPage{path, 2});
    EXPECT_EQ((*twice)["quoted_data"][0]["id"], "2");
    EXPECT_EQ((*twice)["quoted_data"][0]["label"], source["label"]);

    struct Case {
        std::string path;
        std::uint32_t page;
        char const* error;
    };
    Case const cases[] = {
        {path, 0, page_not_indexed_text},
        {(shared / "deep/c.pdf").string(), 1, page_not_indexed_text},  // not indexed
        {(shared / "private/p.pdf").string(), 1, document_not_shared_text},
        {(tree / "outside/o.pdf").string(), 1, document_not_shared_text},
        {(shared / "../outside/o.pdf").string(), 1, document_not_shared_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto refused = run(Request::ReadPage{c.path, c.page});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), c.error);
    }
    EXPECT_EQ(snapshot.sources.size(), 2u);  // failures make no source
}

TEST_F(AssistantReads, SearchAndReadNotes) {
    for (int number = 1; number <= 22; ++number)
        add_note(number, "Note " + std::to_string(number), "<p>plain</p>");
    add_note(30, "Gone", "<p>plain</p>", true);
    add_note(31, "\u00C9glise", "<p>Grace &amp; <strong>peace</strong><script>x()</script></p>");

    auto all = run(Request::SearchNotes{""});
    ASSERT_TRUE(all) << all.error().render();
    auto titles = field((*all)["quoted_data"], "label");
    ASSERT_EQ(titles.size(), 20u);
    EXPECT_EQ(titles.front(), "Note 1");
    EXPECT_EQ(titles.back(), "Note 20");
    EXPECT_TRUE((*all)["instructions"].empty());

    struct Case {
        std::string text;
        std::vector<std::string> titles;
    };
    Case const cases[] = {
        {"STRONG", {"\u00C9glise"}},  // the tag name is part of the HTML searched
        {"\u00E9GLISE", {"\u00C9glise"}},
        {"gone", {}},
        {"l31", {"\u00C9glise"}},  // the label is searched too
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto found = run(Request::SearchNotes{c.text});
        ASSERT_TRUE(found);
        EXPECT_EQ(field((*found)["quoted_data"], "label"), c.titles);
    }

    auto note = run(Request::ReadNote{note_id(31)});
    ASSERT_TRUE(note) << note.error().render();
    auto const& source = (*note)["quoted_data"][0];
    EXPECT_EQ(source["text"], "L31 Grace &amp; peace");
    EXPECT_EQ(json::to_compact(source["target"]),
              R"({"id":")" + note_id(31) + R"(","kind":"note"})");

    EXPECT_EQ(run(Request::ReadNote{note_id(30)}).error().message(), note_deleted_text);
    EXPECT_EQ(run(Request::ReadNote{note_id(99)}).error().message(), "Query returned no rows");
    EXPECT_EQ(run(Request::SearchNotes{std::string(501, 'a')}).error().message(),
              "Search is too long");
}

TEST_F(AssistantReads, CatalogListsSharedModules) {
    auto catalog = run(Request::Catalog{});
    ASSERT_TRUE(catalog) << catalog.error().render();
    auto keys = field((*catalog)["quoted_data"], "key");
    EXPECT_NE(std::find(keys.begin(), keys.end(), kjv_key), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), library_key), keys.end());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_FALSE(catalog->contains("instructions"));
    EXPECT_TRUE(snapshot.sources.empty());
    for (auto const& entry : (*catalog)["quoted_data"]) {
        if (entry["key"] != range_key)
            continue;
        EXPECT_EQ(json::to_compact(entry),
                  R"({"books":[{"chapters":1,"code":"GEN","name":"Genesis"}],"key":")" + range_key +
                      R"(","kind":"bible","title":"Range Bible"})");
    }
}

TEST_F(AssistantReads, ReadPassage) {
    auto genesis = run(Request::ReadPassage{kjv_key, "GEN", 1, 1});
    ASSERT_TRUE(genesis) << genesis.error().render();
    auto const& source = (*genesis)["quoted_data"][0];
    EXPECT_EQ(source["label"], "King James Version GEN 1:1");
    EXPECT_EQ(source["text"], "In the beginning God created the heaven and the earth. ");
    EXPECT_EQ(json::to_compact(source["target"]["reference"]),
              R"({"book":"GEN","chapter":1,"part":"","verse":1})");

    auto range = run(Request::ReadPassage{range_key, "GEN", 1, 5});
    ASSERT_TRUE(range);
    ASSERT_EQ((*range)["quoted_data"].size(), 1u);
    EXPECT_EQ((*range)["quoted_data"][0]["label"], "Range Bible GEN 1:5");
    EXPECT_EQ((*range)["quoted_data"][0]["text"], "Verses 4 &amp; on.");
    EXPECT_EQ((*range)["quoted_data"][0]["target"]["reference"]["verse"], 4);

    auto missing = run(Request::ReadPassage{kjv_key, "GEN", 1, 99});
    ASSERT_TRUE(missing);
    EXPECT_TRUE((*missing)["quoted_data"].empty());

    std::string upper = kjv_key;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(run(Request::ReadPassage{upper, "GEN", 1, 1}).error().message(),
              module_not_available_text);
    EXPECT_EQ(run(Request::Answer{"t", {}}).error().message(), answer_not_read_text);
}

TEST_F(AssistantReads, SearchModuleAndTheInstructionsOfALibraryModule) {
    auto found = run(Request::SearchModule{kjv_key, "beginning"});
    ASSERT_TRUE(found) << found.error().render();
    auto const& quoted = (*found)["quoted_data"];
    ASSERT_EQ(quoted.size(), 20u);  // one page of 20 hits
    EXPECT_EQ(quoted[0]["label"], "King James Version ");
    EXPECT_EQ(quoted[0]["target"]["key"], kjv_key);
    EXPECT_EQ(json::to_compact(quoted[0]["target"]["reference"]),
              R"({"book":"GEN","chapter":1,"part":"","verse":1})");
    EXPECT_TRUE((*found)["instructions"].empty());  // modules of their own match none
    EXPECT_EQ(run(Request::SearchModule{kjv_key, std::string(501, 'a')}).error().message(),
              "Search is too long");

    // Only listed, shared modules are offered for building the index outside the locks.
    EXPECT_EQ(indexable_module(snapshot, *modules, Request{Request::SearchModule{kjv_key, "x"}}),
              kjv_key);
    for (auto const& other : {Request{Request::SearchModule{"/etc/passwd", "x"}},
                              Request{Request::ReadPassage{kjv_key, "GEN", 1, 1}}})
        EXPECT_EQ(indexable_module(snapshot, *modules, other), std::nullopt);

    // A failed index build carries no instruction file; the next read of the module does.
    tree.write("index-is-a-file", "");
    auto failed = assistant_request(snapshot, Request{Request::SearchModule{library_key, "verses"}},
                                    *library, *notes, *modules, tree / "index-is-a-file");
    ASSERT_FALSE(failed);
    auto passage = run(Request::ReadPassage{library_key, "GEN", 1, 7});
    ASSERT_TRUE(passage) << passage.error().render();
    EXPECT_EQ(field((*passage)["instructions"], "text"),
              (std::vector<std::string>{"Top rules.", "Sub rules."}));
}

TEST_F(AssistantReads, SharingRulesFollowTheOptions) {
    // Any option, even the indexing priority, stops the next operation.
    Options changed = snapshot.options;
    changed.priority = "normal";
    ASSERT_TRUE(configure_library(*library, changed, false));
    EXPECT_EQ(run(Request::Catalog{}).error().message(), settings_changed_text);
    auto later = sharing_snapshot(*library);
    ASSERT_TRUE(later);
    EXPECT_FALSE(same_sharing_rules(snapshot, *later));
    EXPECT_TRUE(same_sharing_rules(*later, *sharing_snapshot(*library)));

    // A refused instruction file withholds its folder: its entries, documents and modules.
    tree.write("shared/sub/readme.txt", std::string("bin\0ary", 7));
    auto refused = sharing_snapshot(*library);
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->refusals.size(), 1u);
    for (auto const& entry : refused->readmes)
        EXPECT_EQ(entry.path.find("/sub/"), std::string::npos);
    snapshot = std::move(*refused);
    EXPECT_EQ(run(Request::ReadPage{(shared / "sub/b.pdf").string(), 1}).error().message(),
              document_not_shared_text);
    EXPECT_EQ(run(Request::ReadPassage{library_key, "GEN", 1, 1}).error().message(),
              module_not_available_text);
    EXPECT_TRUE(run(Request::ReadPassage{range_key, "GEN", 1, 1}));

    // A never-share entry that cannot be resolved leaves no document and no instruction file;
    // installed modules of their own stay shared.
    changed.never_share.push_back(shared / "deleted-since");
    fs::create_directory(shared / "deleted-since");
    ASSERT_TRUE(configure_library(*library, changed, false));
    fs::remove(shared / "deleted-since");
    auto closed = sharing_snapshot(*library);
    ASSERT_TRUE(closed) << closed.error().render();
    EXPECT_TRUE(closed->readmes.empty());
    snapshot = std::move(*closed);
    EXPECT_EQ(run(Request::ReadPage{(shared / "a.pdf").string(), 1}).error().message(),
              document_not_shared_text);
    EXPECT_TRUE(run(Request::ReadPassage{kjv_key, "GEN", 1, 1}));
}

TEST_F(AssistantReads, DeeperInstructionsWaitPastNinetySixThousandBytes) {
    // Size the top file so that the array of the three entries is exactly 96,000 bytes.
    auto entries_bytes = [&] {
        json::Value array = json::Value::array();
        auto taken = sharing_snapshot(*library);
        for (auto const& entry : taken->readmes)
            array.push_back(readme_to_value(entry));
        return json::to_compact(array).size();
    };
    std::size_t base = entries_bytes();
    std::string const top = "Top rules.";
    tree.write("shared/README", top + std::string(max_first_message_readme_bytes - base, '.'));
    auto exact = sharing_snapshot(*library);
    EXPECT_FALSE(exact->deeper_readmes_deferred);
    tree.write("shared/README", top + std::string(max_first_message_readme_bytes - base + 1, '.'));
    snapshot = *sharing_snapshot(*library);
    ASSERT_TRUE(snapshot.deeper_readmes_deferred);
    auto first = readme_entries_to_send(snapshot);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].path, (shared / "README").string());
    for (auto const& entry : first)
        snapshot.delivered_readmes.insert(entry.path);

    // The deeper file goes with the first result that reads below its folder, once.
    auto read = run(Request::SearchLibrary{"abounding"});
    ASSERT_TRUE(read);
    EXPECT_EQ(field((*read)["instructions"], "text"), std::vector<std::string>{"Sub rules."});
    auto again = run(Request::ReadPage{(shared / "sub/b.pdf").string(), 1});
    EXPECT_TRUE((*again)["instructions"].empty());
}

}  // namespace
}  // namespace tamsel::assistant
