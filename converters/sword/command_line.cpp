/*
 * Carries the program from its arguments to its exit code. run_program checks the arguments and
 * has them parsed, then run_dump or run_convert loads the module and does the work. Errors travel
 * upwards as results, and only run_program prints them. Output gathers in one StandardOutput,
 * which has to be flushed at the end because nothing else empties its last bytes.
 */
#include "converters/sword/command_line.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "converters/sword/convert.h"
#include "converters/sword/module_drivers.h"
#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"
#include "platform/files.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Standard output through a buffer of 8,192 bytes; a failed write gives the system's error
// text.
class StandardOutput {
  public:
    static constexpr std::size_t buffer_size = 8192;

    Result<void> write(std::string_view bytes) {
        // What is already held goes out first, so the bytes keep their order. With 8,000 bytes
        // held, a piece of 300 causes a flush and is then buffered; a piece of 9,000 causes a
        // flush and is written directly.
        if (m_buffer.size() + bytes.size() > buffer_size) {
            TRY(flush());
            if (bytes.size() >= buffer_size)
                return platform::write_standard_output(bytes);
        }
        m_buffer.append(bytes);
        return {};
    }

    Result<void> flush() {
        TRY(platform::write_standard_output(m_buffer));
        // Reached only after a successful write; a failure leaves the buffer as it was.
        m_buffer.clear();
        return {};
    }

  private:
    std::string m_buffer;
};

bool has_conf_extension(std::string const& name) {
    std::size_t dot = name.rfind('.');
    // A name whose last dot is its first character, such as ".conf", does not count, and neither
    // does "X.CONF", since case matters.
    return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "conf";
}

// Whole seconds and the remainder are converted apart and then added: 1,500,000,000 nanoseconds
// give 1 + 0.5.
double seconds(Clock::duration elapsed) {
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(nanoseconds.count()) / 1e9;
}

// Both commands load through here and differ in `reading`. A library folder is settled to its one
// configuration file first, so the loader is given the choice already made.
Result<SwordModule> load(CommandLine const& command_line, RecordReading reading) {
    auto configuration = TRY(choose_configuration(command_line.module));
    return load_sword_module(configuration, reading);
}

// The source and licence of a provenance file take the place of the manifest's source and
// go before the module's own licence.
Result<void> apply_provenance(fs::path const& file, ModuleMetadata& metadata) {
    auto text = TRY(platform::read_file(file));
    // When a name is repeated in the document, its last value counts.
    auto document = TRY(json::parse(text, {.duplicates = json::Duplicates::KeepLast}));
    // A document that is no object, an absent member and a member that is no string all give null,
    // and so end in the same "Missing" message. The pointer leads into `document` and must not
    // outlive it.
    auto member = [&](char const* name) -> json::Value const* {
        if (!document.is_object())
            return nullptr;
        auto found = document.find(name);
        return found != document.end() && found->is_string() ? &*found : nullptr;
    };
    auto const* source = member("source");
    if (!source)
        return failure("Missing source");
    auto const* licence = member("licence");
    if (!licence)
        return failure("Missing licence");
    // Both members have been found by now, so a failure above leaves the metadata unchanged.
    // Licence "A" before a module licence "B" gives "A", a line feed and "B".
    metadata.source = source->get<std::string>();
    metadata.licence = licence->get<std::string>() + "\n" + metadata.licence;
    return {};
}

Result<std::vector<std::pair<std::string, std::string>>> list_books(ModuleDb& db) {
    // The order matters to run_convert, which takes the first row as the book to read back.
    auto statement = TRY(db.connection().prepare("SELECT code,name FROM books ORDER BY position"));
    std::vector<std::pair<std::string, std::string>> books;
    while (TRY(statement.step()))
        books.emplace_back(TRY(statement.text(0)), TRY(statement.text(1)));
    return books;
}

}  // namespace

Result<CommandLine> parse_command_line(std::span<std::string const> arguments) {
    if (arguments.empty())
        return failure("Expected dump or convert");
    CommandLine command_line;
    if (arguments[0] == "dump")
        command_line.command = Command::Dump;
    else if (arguments[0] == "convert")
        command_line.command = Command::Convert;
    else
        return failure(usage_text);
    if (arguments.size() < 2)
        return failure("Missing module path");
    command_line.module = arguments[1];

    bool const dump = command_line.command == Command::Dump;
    for (std::size_t index = 2; index < arguments.size(); ++index) {
        std::string const& argument = arguments[index];
        // The branches only choose the field that receives the value; repetition and a missing
        // value are then checked in one place. An option of the other command matches no branch,
        // so "dump m --out d" fails with "Unexpected argument: --out".
        std::optional<std::string>* option = nullptr;
        if (dump && argument == "--ref")
            option = &command_line.ref;
        else if (!dump && argument == "--out")
            option = &command_line.out;
        else if (!dump && argument == "--id")
            option = &command_line.id;
        else if (!dump && argument == "--provenance")
            option = &command_line.provenance;
        else
            return failure("Unexpected argument: " + argument);
        if (option->has_value())
            return failure("Repeated argument: " + argument);
        // The next argument is taken as the value whatever it looks like, and the loop then steps
        // over it.
        if (index + 1 == arguments.size())
            return failure("Missing option value");
        *option = arguments[++index];
    }
    // Can only be checked after the loop, as options come in any order. run_convert relies on it
    // and reads `out` without a test of its own.
    if (!dump && !command_line.out)
        return failure("convert requires --out <modules-folder>");
    return command_line;
}

Result<fs::path> choose_configuration(fs::path const& module) {
    std::error_code error;
    // An error here also gives false, so a path that does not exist is returned unchanged and left
    // for loading to report.
    if (!fs::is_directory(module, error))
        return module;
    std::vector<fs::path> configurations;
    auto const folder = module / "mods.d";
    fs::directory_iterator entries(folder, error);
    // A folder without mods.d is no library: most likely one given where its .conf belongs.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return failure(module.string() + " is a folder, not a module configuration");
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (has_conf_extension(entries->path().filename().string()))
            configurations.push_back(entries->path());
    }
    // Catches a failure to open the folder as well as one halfway through the listing, so a partly
    // read folder is never taken for one with a single configuration.
    if (error)
        return failure(folder.string() + ": " + os_error_text(error.value()));
    if (configurations.size() != 1)
        return failure(
            "Module directory must contain exactly one configuration; pass its .conf path "
            "instead");
    return configurations.front();
}

Result<void> run_dump(CommandLine const& command_line, DumpOutput const& out) {
    auto module = TRY(load(command_line, RecordReading::Read));
    if (command_line.ref) {
        // Several records may share the key; all of them stay, in their order.
        std::erase_if(module.entries, [&](SwordEntry const& entry) {
            return !equals_ignoring_ascii_case(entry.reference, *command_line.ref);
        });
        if (module.entries.empty())
            return failure("Reference not found: " + *command_line.ref);
    }
    TRY(write_dump(out, module));
    return out("\n");
}

Result<std::string> run_convert(CommandLine const& command_line) {
    // The conversion renders the raw markup; it reads variants out of it on its own.
    auto module = TRY(load(command_line, RecordReading::Skipped));
    // The clock starts after loading: write_seconds covers the conversion, the provenance, the
    // writing and the reopening of the file.
    auto const start = Clock::now();
    auto content = TRY(convert_module(module, command_line.id));
    // Must come before write_module, which stores the metadata as it then stands.
    if (command_line.provenance)
        TRY(apply_provenance(*command_line.provenance, content.metadata));
    // The loaded records are not needed once the content is made.
    module = {};
    auto path = TRY(write_module(*command_line.out, content));
    content = {};
    auto db = TRY(open_module(path));
    double const write_seconds = seconds(Clock::now() - start);

    auto const books = TRY(list_books(db));
    // A module without books still gets a timed read, under the code "GEN".
    std::string const book = books.empty() ? "GEN" : books.front().first;
    auto const read_start = Clock::now();
    auto const verses = TRY(db.read_verses(book, 1));
    double const chapter_read_seconds = seconds(Clock::now() - read_start);

    json::Ordered line = json::Ordered::object();
    line["chapter_read_seconds"] = chapter_read_seconds;
    line["chapter_rows"] = verses.size();
    line["path"] = path.string();
    line["write_seconds"] = write_seconds;
    return json::to_compact(line);
}

int run_program(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index)
        arguments.emplace_back(argv[index]);

    // A lambda that returns a Result, because TRY leaves the enclosing function with an error and
    // run_program itself returns an int.
    auto run = [&]() -> Result<void> {
        for (auto const& argument : arguments) {
            // Done before any argument is used. The message shows a repaired copy, so the error
            // line is valid UTF-8 itself.
            if (!is_valid_utf8(argument))
                return failure("Argument is not valid Unicode text: " + to_valid_utf8(argument));
        }
        auto command_line = TRY(parse_command_line(arguments));
        StandardOutput output;
        if (command_line.command == Command::Dump) {
            TRY(run_dump(command_line,
                         [&](std::string_view piece) { return output.write(piece); }));
        } else {
            auto line = TRY(run_convert(command_line));
            TRY(output.write(line + "\n"));
        }
        // Part of the result, so a failed write of the last bytes also ends in exit code 1. A
        // command that fails returns earlier, and what the buffer still holds is then not written.
        return output.flush();
    };
    auto result = run();
    if (!result) {
        // Only the outermost message: the caller shows one line.
        std::fprintf(stderr, "tamsel-sword: %s\n", result.error().message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace tamsel::sword
