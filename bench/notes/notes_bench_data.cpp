/*
 * Prepares the input of the notes benchmarks: an emptied scratch folder, one large note, or a
 * store full of small ones. The large note is only returned, for the caller to save or check,
 * while the small ones go straight into the items table through the store's database. That path
 * sets revision, body and summary itself, so these must agree with each other here.
 */
#include "bench/notes/notes_bench_data.h"

#include <cstdlib>
#include <string>

#include "engine/library/sqlite.h"

namespace tamsel::bench {

namespace fs = std::filesystem;

// Calls with the same name share one folder, and each call deletes what the previous one left, so
// a store still open there would lose its files.
fs::path notes_scratch_folder(char const* name) {
    auto folder = fs::path(TAMSEL_BENCH_SCRATCH) / (std::string("notes-") + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

notes::Item sample_note(std::size_t html_bytes) {
    auto item = notes::Item::new_item("study");
    item.title = "A long study of Psalm 23";
    item.passage = VerseRef("PSA", 23, 1);
    std::string const sentence =
        "The Lord is my shepherd; I shall not want. He makes me lie down in green pastures. ";
    auto content = json::Value::array();
    std::size_t paragraph = 0;
    // The size is tested before each paragraph, so the result can overshoot by up to one
    // paragraph. Starting empty, a request for 1000 bytes gives four paragraphs of 284 bytes, 1136
    // in all.
    while (item.html.size() < html_bytes) {
        item.html += "<p>" + sentence + "<strong>" + std::to_string(paragraph) + "</strong> " +
                     sentence + "<em>" + sentence + "</em></p>";
        json::Value bold = {{"type", "bold"}};
        json::Value italic = {{"type", "italic"}};
        // Four text nodes mirror the HTML above: plain, bold number, plain, italic. The third
        // starts with the space that follows the closing strong tag.
        content.push_back(
            {{"type", "paragraph"},
             {"content",
              json::Value::array({json::Value{{"type", "text"}, {"text", sentence}},
                                  json::Value{{"type", "text"},
                                              {"text", std::to_string(paragraph)},
                                              {"marks", json::Value::array({bold})}},
                                  json::Value{{"type", "text"}, {"text", " " + sentence}},
                                  json::Value{{"type", "text"},
                                              {"text", sentence},
                                              {"marks", json::Value::array({italic})}}})}});
        ++paragraph;
    }
    item.document = {{"type", "doc"}, {"content", std::move(content)}};
    return item;
}

void fill_store(notes::NotesStore& store, std::size_t count) {
    static constexpr char const* kinds[] = {"study", "bookmark", "highlight"};
    auto& db = store.database();
    // One transaction around all inserts means one commit instead of one for each note.
    MUST(db.execute("BEGIN"));
    for (std::size_t index = 0; index < count; ++index) {
        auto item = notes::Item::new_item(kinds[index % 3]);
        item.title = "Note " + std::to_string(index);
        // Chapters run from 1 to 150 and verses from 0 to 6. Index 152 gives a highlight at
        // chapter 3, verse 5.
        item.passage = VerseRef("PSA", static_cast<std::uint32_t>(1 + index % 150),
                                static_cast<std::uint32_t>(index % 7));
        item.html = "<p>A short note on this verse, number " + std::to_string(index) + ".</p>";
        item.revision = 1;
        // The summary is cut from the same bound body, so the two cannot differ in the fields they
        // share.
        auto insert =
            MUST(db.cached("INSERT INTO items(id,revision,body,summary) "
                           "VALUES(?1,?2,?3,json_remove(?3,'$.html','$.document'))"));
        MUST(insert.bind_text(1, item.id));
        // Must equal the revision set on the item, which is also written into the body.
        MUST(insert.bind_int64(2, 1));
        MUST(insert.bind_text(3, item.to_body()));
        MUST(insert.run());
    }
    MUST(db.execute("COMMIT"));
}

}  // namespace tamsel::bench
