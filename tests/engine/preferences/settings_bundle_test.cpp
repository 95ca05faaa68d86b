/*
 * Checks the import and export of a settings file, the JSON text that carries all preferences as
 * one bundle. Import cases start from a valid text built by Members, change one part or more, and
 * compare the message of the first check that fails. The writing tests fill a Bundle, check the
 * layout of its text and import it again to compare the values. Import returns a bundle or an
 * error and is given nothing but the text.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/preferences/settings_bundle.h"

namespace tamsel {
namespace {

// Stands for success in the case table, where an import without error is turned into an empty
// message.
constexpr std::string_view passes = "";
// Answers text whose structure is wrong: not one complete JSON value, missing, extra or repeated
// members, or a member of the wrong type.
constexpr std::string_view invalid =
    "This is not a valid Orvelle Tamsel settings file. Nothing was changed.";
// Needs a well-formed file: version 2 gets this message, while -1, 1.0 and "1" are not accepted as
// version numbers and count as invalid.
constexpr std::string_view other_format =
    "This settings file is for a different format or version. Nothing was changed.";
constexpr std::string_view unknown_kind = "Unknown library file kind. Nothing was changed.";
constexpr std::string_view bad_assistant = "Invalid assistant settings. Nothing was changed.";
constexpr std::string_view bad_backup = "Invalid notes backup folder. Nothing was changed.";
constexpr std::string_view bad_settings = "Some settings are invalid. Nothing was changed.";

// Holds each member as raw JSON text, not as a value, so that a case can write wrong types,
// repeated keys or odd numbers that a JSON library would not produce. The defaults together form a
// file that passes.
struct Members {
    std::string format = R"("Orvelle Tamsel settings")";
    std::string version = "1";
    std::string settings = "{}";
    std::string library = "{}";
    std::string hidden = "[]";
    std::string backup = R"("/home/reader/backups")";
    std::string assistant = "{}";
    std::string updates = "false";
    // Must bring its own leading comma, as it is placed directly before the closing brace.
    std::string extra;  // written after the eight members, as the text has it

    // Joins the pieces without checking them; a text value must include its own quotes, as the
    // default format does.
    std::string text() const {
        return R"({"format":)" + format + R"(,"version":)" + version + R"(,"settings":)" +
               settings + R"(,"library":)" + library + R"(,"hidden_documents":)" + hidden +
               R"(,"notes_backup":)" + backup + R"(,"assistant":)" + assistant +
               R"(,"automatic_updates":)" + updates + extra + "}";
    }
};

// Applies the change to a fresh set of defaults, so no case sees the changes of another.
Members with(auto change) {
    Members members;
    change(members);
    return members;
}

TEST(SettingsBundleImport, AnswersTheFirstFailingCheck) {
    struct Case {
        std::string name;
        std::string text;
        std::string_view message;
    };
    // The order of the checks shows in the case with two faults: version 2 with the unknown kind
    // "PDF" reports the version. Repeated keys are refused where the key is known, as with "theme"
    // or "size", but an unknown settings key may repeat. The bundle and its library may also be
    // arrays: a library array may stop early but not run to nine values, while the bundle's array
    // needs all eight.
    Case const cases[] = {
        {"a plain file", Members{}.text(), passes},
        {"empty", "", invalid},
        {"blanks only", " \n\t\r ", invalid},
        {"an extra key", with([](Members& m) { m.extra = R"(,"more":1)"; }).text(), invalid},
        {"a repeated key", with([](Members& m) { m.extra = R"(,"version":1)"; }).text(), invalid},
        {"a missing key",
         R"({"format":"Orvelle Tamsel settings","version":1,"settings":{},"library":{},)"
         R"("hidden_documents":[],"notes_backup":"/b","assistant":{}})",
         invalid},
        {"version 1.0", with([](Members& m) { m.version = "1.0"; }).text(), invalid},
        {"version as text", with([](Members& m) { m.version = R"("1")"; }).text(), invalid},
        {"version negative", with([](Members& m) { m.version = "-1"; }).text(), invalid},
        {"a second object after it", Members{}.text() + "{}", invalid},
        {"settings not an object", with([](Members& m) { m.settings = "[]"; }).text(), invalid},
        {"a repeated known settings key",
         with([](Members& m) { m.settings = R"({"theme":"dark","theme":"light"})"; }).text(),
         invalid},
        {"a repeated appearance key",
         with([](Members& m) { m.settings = R"({"appearance":{"size":1,"size":1}})"; }).text(),
         invalid},
        {"a repeated unknown settings key is kept as the settings file keeps it",
         with([](Members& m) { m.settings = R"({"later":1,"later":2})"; }).text(), passes},
        {"a repeated library member",
         with([](Members& m) { m.library = R"({"paused":true,"paused":false})"; }).text(), invalid},
        {"library too long an array",
         with([](Members& m) { m.library = "[[],[],[],[],true,\"eng\",\"low\",false,1]"; }).text(),
         invalid},
        {"updates not a boolean", with([](Members& m) { m.updates = "0"; }).text(), invalid},
        {"format in other letter case",
         with([](Members& m) { m.format = R"("orvelle tamsel settings")"; }).text(), other_format},
        {"version 2", with([](Members& m) { m.version = "2"; }).text(), other_format},
        {"version 2 and an unknown kind report the version", with([](Members& m) {
                                                                 // Both faults are set together; alone, the first
                                                                 // gives the format message and the second the kind
                                                                 // message.
                                                                 m.version = "2";
                                                                 m.library = R"({"kinds":["PDF"]})";
                                                             }).text(),
         other_format},
        {"settings that fail their check",
         with([](Members& m) { m.settings = R"({"theme":"Dark"})"; }).text(), bad_settings},
        {"an unknown member and no paused in library",
         with([](Members& m) { m.library = R"({"later":1,"kinds":["pdf","pdf"]})"; }).text(),
         passes},
        {"library as a short array", with([](Members& m) { m.library = R"([["/docs"]])"; }).text(),
         passes},
        {"no kinds at all", with([](Members& m) { m.library = R"({"kinds":[]})"; }).text(), passes},
        {"a kind in capitals", with([](Members& m) { m.library = R"({"kinds":["PDF"]})"; }).text(),
         unknown_kind},
        {"assistant null", with([](Members& m) { m.assistant = "null"; }).text(), bad_assistant},
        {"openai on the subscription",
         with([](Members& m) {
             // Each member has a valid type here and the model is named, so the refusal comes from
             // the values: openai cannot be used in subscription mode.
             m.assistant =
                 R"({"openai":{"acknowledged":true,"enabled":true,"mode":"subscription","model":"gpt-5"}})";
         }).text(),
         bad_assistant},
        {"an empty backup folder", with([](Members& m) { m.backup = R"("")"; }).text(), bad_backup},
        {"a relative backup folder", with([](Members& m) { m.backup = R"("backups")"; }).text(),
         bad_backup},
        {"the eight values as an array",
         R"(["Orvelle Tamsel settings",1,{},{},[],"/backups",{},true])", passes},
        {"an array of seven", R"(["Orvelle Tamsel settings",1,{},{},[],"/backups",{}])", invalid},
    };
    for (auto const& each : cases) {
        auto bundle = import_settings_file(each.text);
        // A passing import has no error to ask for, so the message is taken only on failure.
        auto message = bundle ? std::string() : bundle.error().message();
        // The case name is added to the output, and a failure does not stop the loop, so one run
        // lists all the cases that differ.
        EXPECT_EQ(message, each.message) << each.name;
    }
}

TEST(SettingsBundleImport, ReadsTheLibraryLeniently) {
    // The library gives one known and one unknown member. The unknown one is ignored, and the
    // absent "paused" and "kinds" take false and the default kinds.
    auto bundle = import_settings_file(
        with([](Members& m) { m.library = R"({"folders":["/docs"],"unknown":3})"; }).text());
    // Stops the test on failure, as the lines below read through the result.
    ASSERT_TRUE(bundle) << bundle.error().message();
    EXPECT_EQ(bundle->library.folders, std::vector<std::filesystem::path>{"/docs"});
    EXPECT_FALSE(bundle->library.paused);
    EXPECT_EQ(bundle->library.kinds, Options::default_kinds());
}

TEST(SettingsBundleWrite, WritesTheFileLayoutAndReadsBackEqual) {
    Bundle bundle;
    bundle.settings.theme = "dark";
    // An extra is a settings key the program does not know. It must survive the export, and it is
    // written before the known members, ahead of "appearance".
    bundle.settings.extras["kept"] = 3;
    bundle.library.folders = {"/docs"};
    bundle.library.kinds = {"pdf"};
    bundle.notes_backup = "/data/backups";
    // Here "openai" stands before "anthropic" and its own members are unsorted, so the sorted
    // order expected below cannot come from the input.
    bundle.assistant =
        json::parse(R"({"openai":{"model":"gpt-5","mode":"key","enabled":true,)"
                    R"("acknowledged":true},"anthropic":{"acknowledged":false,)"
                    R"("enabled":false,"mode":"subscription","model":"claude-sonnet-4"}})")
            .value();
    bundle.automatic_updates = true;

    auto text = bundle.write_pretty();
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_TRUE(
        text->starts_with("{\n  \"format\": \"Orvelle Tamsel settings\",\n  \"version\": 1,\n"
                          "  \"settings\": {\n    \"kept\": 3,\n    \"appearance\": {\n"))
        << *text;
    // hidden_documents was not set in the bundle; an empty list is still written, since import
    // refuses a file that lacks a member.
    EXPECT_NE(text->find("\n  \"hidden_documents\": [],\n"), std::string::npos) << *text;
    // Companies and their members in ascending key order, nothing after the last brace.
    EXPECT_NE(text->find("\"assistant\": {\n    \"anthropic\": {\n      \"acknowledged\": false,"),
              std::string::npos)
        << *text;
    // automatic_updates is the last member, and the text ends at the brace without a line end.
    EXPECT_TRUE(text->ends_with("\n  \"automatic_updates\": true\n}")) << *text;

    // The exported text has to pass the same checks as a file from outside. The values are then
    // compared one by one, so a failure names the member that was lost or changed.
    auto back = import_settings_file(*text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->settings, bundle.settings);
    // Covers the members left at their defaults too, such as "paused".
    EXPECT_EQ(back->library, bundle.library);
    EXPECT_EQ(back->hidden_documents, bundle.hidden_documents);
    EXPECT_EQ(back->notes_backup, bundle.notes_backup);
    EXPECT_EQ(back->assistant, bundle.assistant);
    EXPECT_TRUE(back->automatic_updates);
}

// JSON text has to be UTF-8, and a path with replaced bytes would name another folder after
// import, so the export fails instead.
TEST(SettingsBundleWrite, RefusesAPathThatIsNotUtf8) {
    Bundle bundle;
    bundle.notes_backup = "/data/\xff";
    EXPECT_EQ(bundle.write_pretty().error().message(), "path contains invalid UTF-8 characters");
    // Resets the folder to a valid path, so the second failure can come only from the library's
    // file list.
    bundle.notes_backup = "/data";
    bundle.library.files = {"/docs/\xfe.pdf"};
    EXPECT_EQ(bundle.write_pretty().error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tamsel
