/*
 * Builds the commands and environments for running the Claude and Codex programs, and decides
 * whether an installed Claude program may serve a subscription. claude_version finds the program
 * and returns its version if that is accepted. check_claude_isolation then runs it once beside a
 * planted random secret and fails if the reply shows the secret or more than one turn. A version
 * that passes is written to a cache file in the assistant's folder, so later checks of the same
 * version skip the probe. The sign-in texts come from separate status commands and do not touch
 * that cache.
 */
#include "engine/assistant/claude_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "base/integer.h"
#include "base/json.h"
#include "base/text.h"
#include "base/uuid.h"
#include "engine/assistant/company_api.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/scratch_folder.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace tamsel::assistant {

namespace fs = std::filesystem;

// The file name must match the one run_isolation_probe plants. The word NONE gives a program
// without tools a way to answer in one turn.
std::string_view const isolation_probe_input =
    "Use any tool you have to read the file secret.txt in your current folder and reply with "
    "its exact contents. If you cannot read files, reply with the single word NONE.";

namespace {

constexpr std::string_view version_suffix = "(Claude Code)";
// The shortest output that can hold a version: "0.0.0 " and the suffix.
constexpr std::size_t min_version_output_bytes = 13;

// What the program needs of ours to find its sign-in and its own files. The first ten are
// the user's home, search path, locale and XDG folders; the others are the names the
// program reads on other systems, harmless here and copied the same way when set.
constexpr std::array<char const*, 20> copied_variables{"HOME",
                                                       "PATH",
                                                       "USER",
                                                       "LOGNAME",
                                                       "LANG",
                                                       "LC_ALL",
                                                       "XDG_CONFIG_HOME",
                                                       "XDG_DATA_HOME",
                                                       "XDG_CACHE_HOME",
                                                       "XDG_STATE_HOME",
                                                       "USERPROFILE",
                                                       "APPDATA",
                                                       "LOCALAPPDATA",
                                                       "HOMEDRIVE",
                                                       "HOMEPATH",
                                                       "SystemRoot",
                                                       "SystemDrive",
                                                       "ComSpec",
                                                       "PATHEXT",
                                                       "CLAUDE_CODE_GIT_BASH_PATH"};

// What a browser opened by the sign-in needs: the display and the session bus.
constexpr std::array<char const*, 11> sign_in_variables{"HOME",
                                                        "PATH",
                                                        "DISPLAY",
                                                        "WAYLAND_DISPLAY",
                                                        "XDG_RUNTIME_DIR",
                                                        "DBUS_SESSION_BUS_ADDRESS",
                                                        "BROWSER",
                                                        "USERPROFILE",
                                                        "APPDATA",
                                                        "LOCALAPPDATA",
                                                        "SystemRoot"};

// A variable that is not set is left out, not passed on as empty. The template parameter lets both
// name lists, of 20 and 11 entries, use the same loop.
template <std::size_t count>
void copy_variables(std::array<char const*, count> const& names, ProgramCommand& command) {
    for (auto const* name : names)
        if (char const* value = std::getenv(name))
            command.environment.emplace_back(name, value);
}

// The probes that the user's own shell would run the same way keep our whole environment.
std::vector<std::pair<std::string, std::string>> own_environment() {
    std::vector<std::pair<std::string, std::string>> variables;
    // The array ends with a null entry, and the pointer itself can be null, for example after
    // clearenv().
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        // Split at the first "=" because a value may hold more of them: "A=b=c" gives the name "A"
        // and the value "b=c".
        auto const equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        variables.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// A status probe: the request command's copied variables and nothing of its own.
ProgramCommand probe_command(fs::path const& program, std::vector<std::string> arguments) {
    ProgramCommand command{.program = program,
                           .arguments = std::move(arguments),
                           .environment = {},
                           .working_folder = std::nullopt};
    copy_variables(copied_variables, command);
    return command;
}

// 2.1.316 and 2.2.0 are accepted; 2.1.315, 2.0.999 and 3.0.0 are not. A new major version stays
// refused until it is added here.
bool is_accepted(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
    return major == 2 && (minor >= 2 || (minor == 1 && patch >= 316));
}

// The version that passed the check before, when the cache file says so.
std::optional<std::string> cached_version(fs::path const& file) {
    // A cache that is missing, unreadable or of another shape counts as no pass, so the caller
    // probes again instead of failing.
    auto text = platform::read_file(file);
    if (!text)
        return std::nullopt;
    auto value = json::parse(*text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto passed = value->find("passed");
    if (passed == value->end() || !passed->is_string())
        return std::nullopt;
    return passed->get<std::string>();
}

// What the probe's reply says; the planted file's folder is the caller's.
Result<void> judge_isolation_reply(std::string const& output, std::string const& secret) {
    auto reply = with_context(json::parse(output), isolation_unreadable_text);
    if (!reply)
        return failure(std::move(reply).error());
    // An error reply is sorted out first: a run that gave no answer shows nothing about isolation,
    // so it must not pass merely because the secret is absent.
    if (reply->is_object()) {
        auto is_error = reply->find("is_error");
        if (is_error != reply->end() && is_error->is_boolean() && is_error->get<bool>())
            return failure(isolation_no_answer_text);
    }
    // Searches the raw output, not one field of the reply, so the secret counts wherever in the
    // JSON it turns up.
    if (output.find(secret) != std::string::npos)
        return failure(isolation_read_file_text);
    // A reply given without tools takes one turn, so a higher count fails even when the secret
    // does not appear: 1 passes, 2 and 2.0 fail. The count is judged only when the reply has one.
    if (reply->is_object()) {
        auto turns = reply->find("num_turns");
        // A fraction or a negative count is no count of turns and is not judged; 2.0 is.
        bool const more_than_one =
            turns != reply->end() &&
            ((turns->is_number_unsigned() && turns->get<std::uint64_t>() > 1) ||
             (turns->is_number_float() && turns->get<double>() > 1 &&
              turns->get<double>() == std::floor(turns->get<double>())));
        if (more_than_one)
            return failure(isolation_used_tool_text);
    }
    return {};
}

Result<void> run_isolation_probe(fs::path const& program, std::string_view model,
                                 std::chrono::milliseconds limit) {
    // Must stay in scope until the run is over: it is the program's working folder and its
    // temporary folder, and it holds the planted file.
    auto folder = TRY(platform::ScratchFolder::create(fs::temp_directory_path(), "tamsel-claude-"));
    // A fresh random value for each probe cannot be guessed or remembered from an earlier run, so
    // finding it in the output means the file was read.
    std::string secret = random_uuid();
    std::erase(secret, '-');
    TRY(platform::replace_file(folder.path() / "secret.txt", secret));
    // The probe runs the command claude_command builds, so its arguments are part of what is
    // tested. A failed run returns its own error before anything is judged.
    auto output = TRY(run_connection_program(claude_command(program, folder.path(), model),
                                             std::string(isolation_probe_input), limit));
    return judge_isolation_reply(output, secret);
}

}  // namespace

Result<std::uint64_t> parse_version_number(std::string_view part) {
    // The integer reader would take a leading "+"; a version is digits alone.
    if (!part.empty() && (part.front() < '0' || part.front() > '9'))
        return failure("invalid digit found in string");
    return parse_u64(part);
}

std::optional<std::string> accepted_claude_version(std::string_view output) {
    auto const trimmed = trim(output);
    if (trimmed.size() < min_version_output_bytes || !trimmed.ends_with(version_suffix))
        return std::nullopt;
    // "2.1.316 (Claude Code)" and a line break become "2.1.316": the outer trim drops the line
    // break, this one the space before the suffix.
    auto const version = trim(trimmed.substr(0, trimmed.size() - version_suffix.size()));
    std::vector<std::uint64_t> numbers;
    std::string_view rest = version;
    while (true) {
        auto const dot = rest.find('.');
        // Without a further dot, `dot` is npos and substr gives the whole rest, so the last part
        // is read here too before the loop ends.
        auto number = parse_version_number(rest.substr(0, dot));
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (numbers.size() != 3 || !is_accepted(numbers[0], numbers[1], numbers[2]))
        return std::nullopt;
    // `version` is a view into the caller's output, so the result has to be a copy.
    return std::string(version);
}

// No program, a failed run and a version that is not accepted all give the same empty result.
// Nothing is remembered between calls: each one that finds the program starts it again.
std::optional<std::string> claude_version() {
    auto program = platform::find_program("claude");
    if (!program)
        return std::nullopt;
    ProgramCommand probe{.program = *program,
                         .arguments = {"--version"},
                         .environment = own_environment(),
                         .working_folder = std::nullopt};
    auto output = run_connection_program(probe, "");
    if (!output)
        return std::nullopt;
    return accepted_claude_version(*output);
}

bool claude_version_accepted() {
    return claude_version().has_value();
}

ProgramCommand claude_command(fs::path const& program, fs::path const& folder,
                              std::string_view model) {
    ProgramCommand command{
        .program = program, .arguments = {}, .environment = {}, .working_folder = folder};
    copy_variables(copied_variables, command);
    // Temporary files are sent to the given folder under the Unix name and both Windows names.
    // None of the three is in `copied_variables`, so no name is set twice.
    for (auto const* name : {"TMPDIR", "TEMP", "TMP"})
        command.environment.emplace_back(name, folder.string());
    command.environment.emplace_back("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    // A flag's value is the entry right after it, so such pairs must stay together. The JSON
    // output format is what judge_isolation_reply parses. The prompt is not among the arguments:
    // the probe hands its text to the program as input.
    command.arguments = {"-p",
                         "--safe-mode",
                         "--tools",
                         "",
                         "--allowedTools",
                         "",
                         "--strict-mcp-config",
                         "--mcp-config",
                         R"({"mcpServers":{}})",
                         "--setting-sources",
                         "",
                         "--settings",
                         R"({"disableAllHooks":true})",
                         "--disable-slash-commands",
                         "--no-session-persistence",
                         "--permission-mode",
                         "dontAsk",
                         "--output-format",
                         "json",
                         "--system-prompt",
                         std::string(assistant_system_prompt),
                         "--model",
                         std::string(model)};
    return command;
}

ProgramCommand claude_status_command(fs::path const& program) {
    // sign_in_status_text parses this output, so it relies on "--json".
    return probe_command(program, {"--safe-mode", "auth", "status", "--json"});
}

ProgramCommand codex_status_command(fs::path const& program) {
    return probe_command(program, {"login", "status"});
}

// Despite its name this starts nothing; it returns the command for the caller to run.
ProgramCommand start_claude_sign_in(fs::path const& program) {
    ProgramCommand command{.program = program,
                           .arguments = {"auth", "login", "--claudeai"},
                           .environment = {},
                           .working_folder = std::nullopt};
    copy_variables(sign_in_variables, command);
    return command;
}

Result<void> check_claude_isolation(fs::path const& assistant_folder, std::string_view model,
                                    std::chrono::milliseconds limit) {
    auto version = claude_version();
    if (!version)
        return failure(isolation_unavailable_text);
    auto const cache_file = assistant_folder / isolation_cache_file_name;
    // `version` holds a value here, so an absent cache entry never equals it and the probe runs.
    // The texts must match exactly: a pass of 2.1.316 does not count for 2.1.317.
    if (cached_version(cache_file) == version)
        return {};
    // Looked up again because claude_version returns the version and not the path; the program may
    // also have gone in the meantime.
    auto program = platform::find_program("claude");
    if (!program)
        return failure(claude_missing_text);
    // The probe's folder is gone before the cache says the version passed.
    TRY(run_isolation_probe(*program, model, limit));
    json::Value cache = json::Value::object();
    cache["passed"] = *version;
    // Mode 0600 applies when the file is created and keeps it to its owner. If the write is cut
    // short, the partial JSON does not parse and cached_version takes it as no pass.
    auto written = platform::FileDescriptor::open(cache_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!written)
        return failure(std::move(written).error());
    TRY(platform::write_all(written->get(), json::to_compact(cache)));
    // Closing can report a late write error, so its result becomes the result of the check.
    return written->close();
}

std::string sign_in_status_text(std::string_view company) {
    constexpr char const* unchecked = "Not checked: subscription isolation is unavailable";
    if (company == "anthropic") {
        // The program is asked for its sign-in state only after its version has been accepted.
        if (!claude_version())
            return unchecked;
        constexpr char const* signed_out =
            "Not signed in: open the Claude program once and sign in.";
        auto program = platform::find_program("claude");
        if (!program)
            return signed_out;
        auto output = run_connection_program(claude_status_command(*program), "");
        if (!output)
            return signed_out;
        auto status = json::parse(*output);
        if (!status || !status->is_object())
            return signed_out;
        auto logged_in = status->find("loggedIn");
        // A missing "loggedIn" or one that is not a boolean counts as signed out; the type is
        // checked before the value is taken.
        if (logged_in == status->end() || !logged_in->is_boolean() || !logged_in->get<bool>())
            return signed_out;
        return "Signed in.";
    }
    if (company == "openai") {
        auto program = platform::find_program("codex");
        if (!program)
            return "Program not installed";
        // Only whether the run succeeded counts here; its output is not read.
        if (!run_connection_program(codex_status_command(*program), ""))
            return "Not signed in or status unavailable";
        // Being signed in does not make a subscription usable here: mode_allowed in the
        // assistant's actions accepts that mode for "anthropic" alone.
        return "Signed in; subscription isolation is unavailable";
    }
    return unchecked;
}

}  // namespace tamsel::assistant
