/*
 * Pins down the exact JSON text that write_dump produces for a module and how it behaves when its
 * output fails. The writer hands its text to a callback in pieces; the dump helper joins them into
 * one string, while the failure test refuses the first piece. The comparison is byte for byte, so
 * a change in member order, spacing or escaping breaks it.
 */
#include "converters/sword/dump.h"

#include <gtest/gtest.h>

namespace tamsel::sword {
namespace {

// Gathers the pieces in the order they arrive. TRY returns early with the writer's error, so a
// partly written document never reaches the caller.
Result<std::string> dump(SwordModule const& module) {
    std::string out;
    TRY(write_dump(
        [&](std::string_view piece) -> Result<void> {
            out += piece;
            return {};
        },
        module));
    return out;
}

TEST(WriteDump, WritesMembersInTheirOrder) {
    // Built first because a variant carries a complete reading of its own, which the entry below
    // nests.
    MarkupReading variant_reading{.plain_text = "or",
                                  .strongs = {},
                                  .footnotes = {},
                                  .morphology = {},
                                  .headings = {},
                                  .red_letter = {},
                                  .words = {},
                                  .variants = {},
                                  .sanitized = "or"};
    SwordEntry entry{
        .reference = "Genesis 1:1",
        .raw_markup = "<w lemma=\"strong:H7225\">In</w>\n\"x\"\t\x01",
        .reading =
            {.plain_text = "In",
             .strongs = {"H7225"},
             .footnotes = {"note"},
             .morphology = {"TH8804"},
             .headings = {"Creation"},
             .red_letter = {"In"},
             .words = {{.text = "In", .strongs = {"H7225"}, .morphology = {}}},
             .variants = {{.subtype = "x-2", .raw_markup = "or", .reading = variant_reading}},
             .sanitized = "In &amp;"},
        .kind = "verse",
        .source_location = "ot:0:0:37",
    };
    // Lang is listed before About, yet the dump expects About first: fields come out in key order.
    // The second entry is empty apart from its reference, kind and location, to show that empty
    // members are still written.
    SwordModule module{.name = "KJV",
                       .library = {},
                       .fields = {{"Lang", {"en"}}, {"About", {"first", "second"}}},
                       .entries = {entry, SwordEntry{.reference = "Genesis 1:2",
                                                     .raw_markup = "",
                                                     .reading = {},
                                                     .kind = "verse",
                                                     .source_location = "ot:0:37:0"}}};
    auto document = dump(module);
    ASSERT_TRUE(document) << document.error().render();
    // The adjacent literals join into one line without any blanks between them. An entry's reading
    // is spread among the entry's own members, between raw_markup and kind, whereas a variant's
    // reading is an object under "reading". Empty lists appear as [] and are not left out. The
    // module's library path is not part of the output.
    EXPECT_EQ(
        *document,
        R"({"metadata":{"name":"KJV","fields":{"About":["first","second"],"Lang":["en"]}},)"
        R"("entries":[{"reference":"Genesis 1:1",)"
        R"("raw_markup":"<w lemma=\"strong:H7225\">In</w>\n\"x\"\t\u0001",)"
        R"("plain_text":"In","strongs":["H7225"],"footnotes":["note"],"morphology":["TH8804"],)"
        R"("headings":["Creation"],"red_letter":["In"],)"
        R"("words":[{"text":"In","strongs":["H7225"],"morphology":[]}],)"
        R"("variants":[{"subtype":"x-2","raw_markup":"or","reading":{"plain_text":"or",)"
        R"("strongs":[],"footnotes":[],"morphology":[],"headings":[],"red_letter":[],"words":[],)"
        R"("variants":[],"sanitized":"or"}}],"sanitized":"In &amp;",)"
        R"("kind":"verse","source_location":"ot:0:0:37"},)"
        R"({"reference":"Genesis 1:2","raw_markup":"","plain_text":"","strongs":[],)"
        R"("footnotes":[],"morphology":[],"headings":[],"red_letter":[],"words":[],)"
        R"("variants":[],"sanitized":"","kind":"verse","source_location":"ot:0:37:0"}]})");
}

TEST(WriteDump, StopsAtTheFirstFailedWrite) {
    SwordModule module{.name = "Empty", .library = {}, .fields = {}, .entries = {SwordEntry{}}};
    int writes = 0;
    auto written = write_dump(
        [&](std::string_view) -> Result<void> {
            // Counting the calls shows whether the writer carries on after an error, which the
            // returned error alone would not reveal.
            ++writes;
            return failure("Broken pipe");
        },
        module);
    ASSERT_FALSE(written);
    // The callback's error must come back unchanged, without any added context.
    EXPECT_EQ(written.error().render(), "Broken pipe");
    EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace tamsel::sword
