#include "engine/notes/passage_matching.h"

#include "tests/engine/notes/notes_fixture.h"

namespace tamsel::notes::testing {
namespace {

class PassageMatchingTest : public NotesTest {
  protected:
    // Saves a note of `kind` at `passage` counted in `scheme`, with a chosen id so that the
    // order of the replies is known.
    Item save(NotesStore& store, std::string id, std::string kind, std::string scheme,
              std::optional<VerseRef> passage, bool deleted = false) {
        auto item = Item::new_item(std::move(kind));
        item.id = std::move(id);
        item.scheme = std::move(scheme);
        item.passage = std::move(passage);
        item.html = "<p>" + item.id + "</p>";
        item.deleted = deleted;
        return MUST(store.save_item(item));
    }
    static std::string id(int number) {
        return "00000000-0000-4000-8000-00000000000" + std::to_string(number);
    }
};

// Numbers Psalm 51 like "eng" but has only that chapter: enough to be a scheme of its own.
constexpr char const* custom_scheme =
    "vrs:# one psalm\nPSA 51:19\nPSA 51:0 = PSA 51:1\nPSA 51:0 = PSA 51:2\n"
    "PSA 51:1-19 = PSA 51:3-21\n";

TEST_F(PassageMatchingTest, NotesWrittenInOneSchemeShowInAnother) {
    auto store = open_store();
    save(store, id(1), "highlight", "eng", VerseRef("PSA", 51, 0));  // the title: two verses
    save(store, id(2), "bookmark", "eng", VerseRef("PSA", 51, 1));
    save(store, id(3), "study", "org", VerseRef("PSA", 51, 3));
    save(store, id(4), "study", "vrs:broken", VerseRef("PSA", 51, 3));
    save(store, id(5), "highlight", "eng", VerseRef("PSA", 51, 2), true);
    save(store, id(6), "topic", "eng", std::nullopt);
    save(store, id(7), "study", custom_scheme, VerseRef("PSA", 51, 1));

    auto mapped = MUST(list_mapped_passages(store, "org"));
    std::vector<std::string> places;
    for (auto const& note : mapped)
        places.push_back(note.id + " " + note.kind + " " + note.label + " " + note.color + " " +
                         note.passage.book + " " + std::to_string(note.passage.chapter) + ":" +
                         std::to_string(note.passage.verse) + note.passage.part);
    EXPECT_EQ(places,
              (std::vector<std::string>{
                  id(1) + " highlight  #ffe08a PSA 51:1", id(1) + " highlight  #ffe08a PSA 51:2",
                  id(2) + " bookmark  #ffe08a PSA 51:3", id(3) + " study  #ffe08a PSA 51:3",
                  id(7) + " study  #ffe08a PSA 51:3"}));

    // A scheme that does not resolve keeps only its own notes, unmapped, without an error.
    auto own = MUST(list_mapped_passages(store, "vrs:broken"));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].id, id(4));
    EXPECT_EQ(own[0].passage, VerseRef("PSA", 51, 3));
    EXPECT_TRUE(MUST(list_mapped_passages(store, "")).empty());
}

TEST_F(PassageMatchingTest, MatchingFindsTheNotesOfOneVerseInFull) {
    auto store = open_store();
    save(store, id(1), "highlight", "eng", VerseRef("PSA", 51, 0));
    save(store, id(2), "study", "eng", VerseRef("PSA", 51, 1));
    save(store, id(3), "study", "org", VerseRef("PSA", 51, 3));
    save(store, id(4), "study", "org", VerseRef("PSA", 51, 3, "a"));
    save(store, id(5), "study", "org", VerseRef("PSA", 51, 3), true);
    save(store, id(6), "study", "vrs:broken", VerseRef("PSA", 51, 3));
    auto const summaries = MUST(store.list_summaries());

    struct Case {
        char const* name;
        char const* kind;
        char const* scheme;
        VerseRef passage;
        std::vector<std::string> ids;
    };
    Case const cases[] = {
        {"a highlight on the eng title", "highlight", "org", VerseRef("PSA", 51, 2), {id(1)}},
        {"study notes of org 51:3", "study", "org", VerseRef("PSA", 51, 3), {id(2), id(3)}},
        {"the same verse in eng", "study", "eng", VerseRef("PSA", 51, 1), {id(2), id(3)}},
        {"a divided verse", "study", "org", VerseRef("PSA", 51, 3, "a"), {id(4)}},
        {"an unresolved scheme, its own text",
         "study",
         "vrs:broken",
         VerseRef("PSA", 51, 3),
         {id(6)}},
        {"no kind is empty", "", "org", VerseRef("PSA", 51, 3), {}},
        {"kinds are exact", "Study", "org", VerseRef("PSA", 51, 3), {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto matching = MUST(retain_matching_notes(summaries, c.kind, c.scheme, c.passage, store));
        std::vector<std::string> ids;
        for (auto const& item : matching) {
            ids.push_back(item.id);
            EXPECT_EQ(item.html, "<p>" + item.id + "</p>");  // read in full
        }
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(PassageMatchingTest, ANoteThatCannotBeReadAgainFailsTheMatching) {
    auto store = open_store();
    save(store, id(1), "study", "org", VerseRef("PSA", 51, 3));
    auto const summaries = MUST(store.list_summaries());
    MUST(store.database().execute("UPDATE items SET body='{}'"));
    auto matching = retain_matching_notes(summaries, "study", "org", VerseRef("PSA", 51, 3), store);
    ASSERT_FALSE(matching);
    EXPECT_EQ(matching.error().render(), "missing field `id`");
}

}  // namespace
}  // namespace tamsel::notes::testing
