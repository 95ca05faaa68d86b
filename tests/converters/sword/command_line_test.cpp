/*
 * Checks the converter's command line from the inside out: first the parsing of arguments, then
 * the choice of a .conf file within a library folder, then the dump and convert commands called as
 * functions, and last the built program run through a shell. The command tests share a fixture
 * that writes a two-entry dictionary library into a work tree, and they read it back as dump text
 * or as a converted module reopened from disk. Errors are compared by their full rendered text, so
 * rewording a message breaks these tests.
 */
#include "converters/sword/command_line.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "engine/library/module_db.h"
#include "module_builder.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;
using testing::WorkTree;

Result<CommandLine> parse(std::vector<std::string> const& arguments) {
    return parse_command_line(arguments);
}

TEST(ParseCommandLine, RefusesArgumentsInOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::string_view message;
    };
    // Where two complaints could apply, the expected message shows which check wins. A second
    // --out at the end is reported as repeated, not as lacking a value. In "convert --out folder
    // m" the word --out is taken as the module path, so "folder" stands where an option should and
    // is refused. Commands and options are matched with case, so Dump and --REF are unknown.
    Case const cases[] = {
        {{}, "Expected dump or convert"},
        {{"Dump", "m"}, usage_text},
        {{"dump"}, "Missing module path"},
        {{"dump", "m", "--out", "x"}, "Unexpected argument: --out"},
        {{"convert", "m", "--ref", "x"}, "Unexpected argument: --ref"},
        {{"convert", "m", "--out", "a", "--out"}, "Repeated argument: --out"},
        {{"convert", "m", "--out"}, "Missing option value"},
        {{"convert", "--out", "folder", "m"}, "Unexpected argument: folder"},
        {{"convert", "m", "--id", "x"}, "convert requires --out <modules-folder>"},
        {{"dump", "m", "--REF", "x"}, "Unexpected argument: --REF"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto command_line = parse(c.arguments);
        ASSERT_FALSE(command_line);
        EXPECT_EQ(command_line.error().render(), c.message);
    }
}

TEST(ParseCommandLine, TakesOptionsInAnyOrder) {
    // The module path is always the second argument, whatever it looks like.
    auto command_line = parse({"convert", "--id", "--out", "x"});
    // The assertion has to stop the test here, because the lines after it dereference the result.
    ASSERT_TRUE(command_line) << command_line.error().render();
    EXPECT_EQ(command_line->module, "--id");

    // An option takes the next argument as its value even when that starts with dashes, so --out
    // receives "--x" and parsing goes on at --id.
    command_line = parse({"convert", "m", "--provenance", "p.json", "--out", "--x", "--id", "kjv"});
    ASSERT_TRUE(command_line) << command_line.error().render();
    EXPECT_EQ(command_line->command, Command::Convert);
    EXPECT_EQ(command_line->module, "m");
    EXPECT_EQ(command_line->out, "--x");
    EXPECT_EQ(command_line->id, "kjv");
    EXPECT_EQ(command_line->provenance, "p.json");

    // The first --ref is the option and the second its value, so this does not count as a repeated
    // argument.
    command_line = parse({"dump", "m", "--ref", "--ref"});
    ASSERT_TRUE(command_line) << command_line.error().render();
    EXPECT_EQ(command_line->ref, "--ref");
}

TEST(ChooseConfiguration, NeedsExactlyOneConfigurationInALibrary) {
    std::string_view const message =
        "Module directory must contain exactly one configuration; pass its .conf path instead";
    struct Case {
        std::vector<std::string_view> files;
        std::string_view chosen;  // empty when refused
    };
    // Only a lower-case .conf ending counts: old.CONF is passed over beside kjv.conf, and kjv.CONF
    // alone leaves the library with none. A file named just ".conf" does not count either, which
    // agrees with std::filesystem, where such a name has no extension.
    Case const cases[] = {
        {{"kjv.conf"}, "kjv.conf"},
        {{"kjv.conf", "readme.txt", "old.CONF", ".conf"}, "kjv.conf"},
        {{"kjv.conf", "web.conf"}, ""},
        {{}, ""},
        {{".conf"}, ""},
        {{"kjv.CONF"}, ""},
    };
    for (auto const& c : cases) {
        // Each case gets its own tree, since files left in mods.d by an earlier case would change
        // the number of candidates.
        WorkTree tree("choose");
        fs::create_directories(tree.root() / "mods.d");
        for (auto file : c.files)
            tree.write("mods.d/" + std::string(file), "");
        auto chosen = choose_configuration(tree.root());
        // No candidate and several candidates are refused with the same message.
        if (c.chosen.empty()) {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().render(), message);
        } else {
            ASSERT_TRUE(chosen) << chosen.error().render();
            EXPECT_EQ(*chosen, tree.root() / "mods.d" / c.chosen);
        }
    }
    // A path that is not a folder is the configuration itself, whatever it looks like.
    EXPECT_EQ(choose_configuration("no/such.conf").value(), fs::path("no/such.conf"));
}

// A folder given where its .conf belongs says what it is, with its path.
TEST(ChooseConfiguration, NamesAFolderThatIsNoLibrary) {
    WorkTree tree("choose-folder");
    fs::create_directories(tree.root() / "KJV.conf");
    // Here mods.d is an ordinary file, so "plain" holds the right name but is still no library.
    tree.write("plain/mods.d", "");
    for (auto const& folder : {tree.root() / "KJV.conf", tree.root() / "plain"}) {
        auto chosen = choose_configuration(folder);
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error().render(),
                  folder.string() + " is a folder, not a module configuration");
    }
}

// A small dictionary library with its manifest.
struct Dictionary {
    WorkTree tree{"command"};
    fs::path configuration;

    Dictionary() {
        // The quotes and the line break in Aaron's text are there to show that dump escapes them
        // in its JSON.
        testing::write_dictionary(tree, "modules/lexdict/rawld/test/test", "rawld",
                                  {{"Aaron", "The \"first\"\npriest."}, {"Abel", "A son."}});
        // About is given twice on purpose: dump must list both values, and convert must put both
        // into the licence text.
        configuration = testing::write_configuration(
            tree, "test", "Test",
            "DataPath=./modules/lexdict/rawld/test/test\nModDrv=RawLD\nAbout=A test\n"
            "Lang=en\nAbout=Twice\n");
        // The program test converts without --provenance, so the source details have to come from
        // this manifest.
        testing::write_manifest(tree, "Test");
    }
};

// Joins the pieces that run_dump hands to its sink into one string. If run_dump fails, TRY returns
// the error at once and the text gathered so far is dropped.
Result<std::string> dump(CommandLine const& command_line) {
    std::string out;
    TRY(run_dump(command_line, [&](std::string_view piece) -> Result<void> {
        out += piece;
        return {};
    }));
    return out;
}

TEST(RunDump, FiltersByReferenceIgnoringAsciiCase) {
    Dictionary dictionary;
    // The module is given as the library folder here and as the .conf path further down, so both
    // ways of naming it are covered.
    auto document = dump({.command = Command::Dump,
                          .module = testing::library_folder(dictionary.tree).string(),
                          .ref = "aaron",
                          .out = {},
                          .id = {},
                          .provenance = {}});
    ASSERT_TRUE(document) << document.error().render();
    ASSERT_TRUE(document->ends_with("}\n"));
    // The fields come out sorted by name: About stands before DataPath although the configuration
    // lists DataPath first.
    EXPECT_TRUE(document->starts_with(
        R"({"metadata":{"name":"Test","fields":{"About":["A test","Twice"],"DataPath":)"));
    EXPECT_NE(
        document->find(R"("entries":[{"reference":"AARON","raw_markup":"The \"first\"\npriest.",)"),
        std::string::npos)
        << *document;
    EXPECT_EQ(document->find("ABEL"), std::string::npos);

    // "Aaro" is only the beginning of a key, so this shows that the filter compares whole
    // references. The error repeats the reference as it was typed.
    auto missing = dump({.command = Command::Dump,
                         .module = dictionary.configuration.string(),
                         .ref = "Aaro",
                         .out = {},
                         .id = {},
                         .provenance = {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "Reference not found: Aaro");
}

TEST(RunConvert, WritesReadsBackAndReports) {
    Dictionary dictionary;
    dictionary.tree.write("provenance.json", R"({"licence":"CC0","source":"From a test"})");
    CommandLine command_line{.command = Command::Convert,
                             .module = dictionary.configuration.string(),
                             .ref = {},
                             .out = (dictionary.tree.root() / "out").string(),
                             .id = "my-test",
                             .provenance = (dictionary.tree.root() / "provenance.json").string()};
    auto line = run_convert(command_line);
    ASSERT_TRUE(line) << line.error().render();
    // parse_ordered keeps the keys in the order they were printed, so the comparison below checks
    // their order as well as their names.
    auto result = json::parse_ordered(*line).value();
    std::vector<std::string> keys;
    for (auto const& [key, value] : result.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"chapter_read_seconds", "chapter_rows", "path",
                                              "write_seconds"}));
    // A dictionary has entries but no verses, hence no chapter rows to read back.
    EXPECT_EQ(result["chapter_rows"], 0);
    EXPECT_TRUE(result["write_seconds"].is_number_float());
    std::string path = result["path"];
    EXPECT_EQ(path,
              (dictionary.tree.root() / "out" / "dictionaries" / "my-test.dictionary").string());
    auto db = open_module(path);
    ASSERT_TRUE(db) << db.error().render();
    EXPECT_EQ(db->metadata().source, "From a test");
    // The licence from the provenance file comes first, then one line for each About value of the
    // configuration.
    EXPECT_EQ(db->metadata().licence, "CC0\nAbout: A test\nAbout: Twice");

    struct Refused {
        std::string_view provenance, message;
    };
    // JSON that is not an object, or a source that is not a string, counts as a missing source.
    // The last text breaks off after 14 characters, which is the column the parser reports.
    Refused const refused[] = {
        {R"([{"source":"x","licence":"y"}])", "Missing source"},
        {R"({"source":1,"licence":"y"})", "Missing source"},
        {R"({"source":"x"})", "Missing licence"},
        {R"({"source":"x",)", "EOF while parsing an object at line 1 column 14"},
    };
    for (auto const& r : refused) {
        SCOPED_TRACE(r.provenance);
        // Overwrites the file that command_line already names, so the same command can be run
        // again for each case.
        dictionary.tree.write("provenance.json", r.provenance);
        auto refusal = run_convert(command_line);
        ASSERT_FALSE(refusal);
        EXPECT_EQ(refusal.error().render(), r.message);
    }
}

struct Run {
    // Stays -1 when the program did not end by a normal exit, for example when a signal killed it.
    int exit_code = -1;
    std::string out, err;
};

// Runs the converter program itself with its output streams in files.
Run run_program_file(WorkTree const& tree, std::string const& arguments) {
    fs::path out = tree.root() / "stdout", err = tree.root() / "stderr";
    // The shell splits this string at spaces, and the paths are not quoted, so arguments and the
    // tree's path must hold no spaces or shell characters. Each ">" empties its file first, so no
    // output of an earlier run remains.
    std::string command = std::string(TAMSEL_SWORD_PROGRAM) + " " + arguments + " >" +
                          out.string() + " 2>" + err.string();
    int status = std::system(command.c_str());
    auto read = [](fs::path const& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as
    // 256, and WEXITSTATUS turns it back into 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
}

TEST(TamselSword, ReportsOnItsStreamsWithItsExitCode) {
    Dictionary dictionary;
    auto failed = run_program_file(dictionary.tree, "");
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "tamsel-sword: Expected dump or convert\n");

    failed = run_program_file(dictionary.tree,
                              "dump " + dictionary.configuration.string() + " --ref Nobody");
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "tamsel-sword: Reference not found: Nobody\n");

    auto dumped = run_program_file(dictionary.tree,
                                   "dump " + dictionary.configuration.string() + " --ref ABEL");
    EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    // The location 25:11 fits a start and a length in bytes: Aaron's key, one separator and his
    // text take 5 + 1 + 19 = 25, and Abel's take 4 + 1 + 6 = 11.
    EXPECT_TRUE(dumped.out.ends_with(R"("kind":"entry","source_location":"25:11"}]})"
                                     "\n"))
        << dumped.out;

    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a converter
    // that simply opened it would hang the test.
    auto fifo = dictionary.configuration.parent_path() / "pipe.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    failed = run_program_file(dictionary.tree, "convert " + fifo.string() + " --out " +
                                                   (dictionary.tree.root() / "out").string());
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err,
              "tamsel-sword: " + fs::canonical(fifo).string() + ": Not a regular file\n");
    // The next run passes the library folder, which needs exactly one .conf in mods.d. The removal
    // also has to follow the check above, because fs::canonical needs the FIFO to exist.
    fs::remove(fifo);

    auto converted = run_program_file(
        dictionary.tree, "convert " + testing::library_folder(dictionary.tree).string() +
                             " --out " + (dictionary.tree.root() / "out").string());
    EXPECT_EQ(converted.exit_code, 0) << converted.err;
    EXPECT_TRUE(converted.out.starts_with(R"({"chapter_read_seconds":)")) << converted.out;
    // Without --id the output is called "test" in lower case, although the module's own name is
    // "Test".
    EXPECT_TRUE(fs::exists(dictionary.tree.root() / "out" / "dictionaries" / "test.dictionary"));
}

}  // namespace
}  // namespace tamsel::sword
