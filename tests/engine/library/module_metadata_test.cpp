/*
 * Pins down the metadata rules that need no database: the defaults of a new module, the folder for
 * each kind, the validation messages and the renumbering of e-Sword Bibles. Creating metadata does
 * not validate it, so the tests build a value, overwrite some fields and then call validate().
 * Just one message comes back however many rules are broken, which makes the order of the checks
 * part of what is tested.
 */
#include "engine/library/module_metadata.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(ModuleMetadata, DefaultsOfANewModule) {
    auto metadata = ModuleMetadata::create("web", "bible", "World English Bible");
    // The short name starts as a copy of the title, so changing the title later leaves the short
    // name behind.
    EXPECT_EQ(metadata.short_name, "World English Bible");
    EXPECT_EQ(metadata.language, "und");
    EXPECT_EQ(metadata.direction, "ltr");
    EXPECT_EQ(metadata.versification, "org");
    EXPECT_EQ(metadata.licence, "Not specified by source; personal use only");
    EXPECT_EQ(metadata.source, "");
    EXPECT_EQ(metadata.content_version, "1");
    EXPECT_EQ(metadata.importer_version, "1.0.4");
    EXPECT_GT(metadata.imported_at, 1'600'000'000u);
    EXPECT_FALSE(metadata.machine_read);
    EXPECT_TRUE(metadata.validate());
}

TEST(ModuleMetadata, KindFolders) {
    struct Case {
        std::string_view kind, folder;
    };
    Case const cases[] = {{"bible", "bibles"},
                          {"commentary", "commentaries"},
                          {"dictionary", "dictionaries"},
                          {"lexicon", "lexicons"},
                          {"topics", "topics"},
                          {"book", "books"},
                          {"devotional", "devotionals"},
                          {"harmony", "harmonies"},
                          {"map", "maps"}};
    for (auto const& c : cases)
        EXPECT_EQ(kind_folder(c.kind).value(), c.folder);
    // Kinds match exactly: a capital letter, the folder's plural or an empty text is refused. For
    // the empty text the message simply ends after the colon and space.
    for (std::string_view unknown : {"Bible", "bibles", "notes", ""}) {
        auto folder = kind_folder(unknown);
        ASSERT_FALSE(folder) << unknown;
        EXPECT_EQ(folder.error().render(), "Unknown module kind: " + std::string(unknown));
    }
}

TEST(ModuleMetadata, RulesAndTheirMessages) {
    struct Case {
        std::string id, kind, title, direction, language;
        std::string_view message;  // empty: valid
    };
    std::string const id_text = "Module id must contain lowercase letters, digits and hyphens";
    // The third title is a space, a tab and U+3000, the ideographic space, so blankness covers
    // more than ASCII. A language tag is split at hyphens into subtags that may not be empty:
    // "en-" and "-en" fail. Eight characters pass, as in "de-12345678", while the 13 letters of
    // "toolongsubtag" do not. An underscore is refused in both ids and tags.
    Case const cases[] = {
        {"king-james-1611", "bible", "KJV", "ltr", "en-GB", ""},
        {"a", "map", "x", "rtl", "x-klingon", ""},
        {"KJV", "bible", "t", "ltr", "en", id_text},
        {"my bible", "bible", "t", "ltr", "en", id_text},
        {"my_bible", "bible", "t", "ltr", "en", id_text},
        {"", "bible", "t", "ltr", "en", id_text},
        {"b", "notes", "t", "ltr", "en", "Unknown module kind: notes"},
        {"b", "bible", " \t\u3000", "ltr", "en", "Module title is required"},
        {"b", "bible", "", "ltr", "en", "Module title is required"},
        {"b", "bible", "t", "LTR", "en", "Invalid module direction"},
        {"b", "bible", "t", "ltr", "en_GB", "Invalid language tag"},
        {"b", "bible", "t", "ltr", "en-", "Invalid language tag"},
        {"b", "bible", "t", "ltr", "-en", "Invalid language tag"},
        {"b", "bible", "t", "ltr", "", "Invalid language tag"},
        {"b", "bible", "t", "ltr", "toolongsubtag", "Invalid language tag"},
        {"b", "bible", "t", "ltr", "de-12345678", ""},
        // The rules run in order: an id fault wins over every later one.
        {"X", "notes", "", "up", "", id_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id + " " + c.kind + " " + c.title + " " + c.language);
        // Direction and language are no arguments of create(), which fills in "ltr" and "und", so
        // each case sets them afterwards.
        auto metadata = ModuleMetadata::create(c.id, c.kind, c.title);
        metadata.direction = c.direction;
        metadata.language = c.language;
        auto valid = metadata.validate();
        if (c.message.empty())
            EXPECT_TRUE(valid) << valid.error().render();
        else
            EXPECT_EQ(valid.error().render(), c.message);
    }
}

// Each text is held to its limit before any other rule looks at it: every catalogue reply
// carries them all to the page.
TEST(ModuleMetadata, TextsLongerThanTheirLimitsAreRefusedByName) {
    // Goes through the field table by member pointer, so a text field added to that table is
    // tested without a change here.
    for (auto const& field : metadata_text_fields()) {
        SCOPED_TRACE(field.name);
        auto metadata = ModuleMetadata::create("b", "bible", "t");
        auto& text = metadata.*field.member;
        std::string const original = text;
        // Pads the text to exactly its limit, which must still be valid: the title "t" with a
        // limit of 4096 gets 4095 more bytes. The min keeps the unsigned subtraction from wrapping
        // round if the default were longer than the limit.
        text = original + std::string(field.limit - std::min(field.limit, original.size()), 'x');
        if (field.member == &ModuleMetadata::id || field.member == &ModuleMetadata::kind ||
            field.member == &ModuleMetadata::language || field.member == &ModuleMetadata::direction)
            text = original;  // these have rules of their own that a long text breaks
        EXPECT_TRUE(metadata.validate()) << metadata.validate().error().render();
        // One byte over the limit is refused for the four special fields too. A run of x is no
        // known kind either, yet the length message is expected, which shows that lengths are
        // checked first.
        text = std::string(field.limit + 1, 'x');
        EXPECT_EQ(metadata.validate().error().render(), "Module " + std::string(field.name) +
                                                            " is longer than " +
                                                            std::to_string(field.limit) + " bytes");
    }
    // A title of 35 MiB, which create() also copies into the short name. Both are too long and the
    // title is the one reported; the message carries the limit, not the text.
    auto metadata = ModuleMetadata::create("b", "bible", std::string(35 << 20, 'T'));
    EXPECT_EQ(metadata.validate().error().render(), "Module title is longer than 4096 bytes");
}

// Four things must come together for the change to "eng": the kind is bible, the versification is
// "source:kjv", the source ends in "(e-Sword)", and the file named before that has the extension
// bblx, bbl or bbli in any case. Each later row lacks one of them and must keep its value, since
// other sources may number their verses differently.
TEST(ModuleMetadata, ESwordBiblesFollowTheEnglishNumbering) {
    struct Case {
        std::string kind, versification, source, expected;
    };
    Case const cases[] = {
        {"bible", "source:kjv", "/home/me/kjv.BBLX (e-Sword)", "eng"},
        {"bible", "source:kjv", "kjv.bbl (e-Sword)", "eng"},
        {"bible", "source:kjv", "old.Bbli (e-Sword)", "eng"},
        {"commentary", "source:kjv", "/home/me/kjv.bblx (e-Sword)", "source:kjv"},
        {"bible", "source:kjv", "/home/me/kjv.bblx", "source:kjv"},
        {"bible", "source:kjv", "/home/me/kjv.bblx (MySword)", "source:kjv"},
        {"bible", "source:kjv", "/home/me/kjv.cmtx (e-Sword)", "source:kjv"},
        {"bible", "source:kjv", "/home/me/kjv (e-Sword)", "source:kjv"},
        {"bible", "kjv", "/home/me/kjv.bblx (e-Sword)", "kjv"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.source);
        auto metadata = ModuleMetadata::create("k", c.kind, "K");
        metadata.versification = c.versification;
        metadata.source = c.source;
        metadata.fix_esword_versification();
        EXPECT_EQ(metadata.versification, c.expected);
    }
}

}  // namespace
}  // namespace tamsel
