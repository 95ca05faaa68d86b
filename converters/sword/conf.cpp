/*
 * Reads a module's configuration file into its name and its repeatable keys. read_configuration
 * settles the path, reads the bytes, has them decoded and passes the text to parse_configuration,
 * which joins continued lines before it looks at their meaning. Callers then ask the fields
 * through lookup.
 */
#include "converters/sword/conf.h"

#include "base/text.h"
#include "converters/sword/text_decoding.h"
#include "platform/files.h"

namespace tamsel::sword {

// The view points into `fields` and lasts only as long as that value. A key given as "a" and later
// with an empty value counts as absent, not as "a".
std::optional<std::string_view> lookup(ConfigurationFields const& fields, std::string_view key) {
    auto found = fields.find(key);
    if (found == fields.end() || found->second.empty() || found->second.back().empty())
        return std::nullopt;
    return found->second.back();
}

std::string decode_configuration_bytes(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    return decode_marked_or_windows_1252(bytes);
}

Result<Configuration> parse_configuration(std::string_view text) {
    Configuration configuration;
    std::string pending;
    bool continued = false;
    auto read_logical_line = [&](std::string const& line) -> Result<void> {
        if (line.starts_with('[') && line.ends_with(']') && line.size() >= 2) {
            // A non-empty name marks the section as seen. "[]" leaves it empty, so a file with
            // only that header ends as incomplete.
            if (!configuration.name.empty())
                return failure("Multiple module sections are not supported");
            configuration.name = line.substr(1, line.size() - 2);
            return {};
        }
        // The first "=" divides, so a value may hold more of them: "About=a=b" gives "a=b".
        std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return failure("Invalid configuration line: " + line);
        std::string key(trim(std::string_view(line).substr(0, equals)));
        std::string value(trim(std::string_view(line).substr(equals + 1)));
        configuration.fields[std::move(key)].push_back(std::move(value));
        return {};
    };

    std::size_t start = 0;
    // The end is included so that a last line without a line feed is read; `start` then becomes
    // size + 1 and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        // Comments may sit between a continued line and its continuation.
        if (line.empty() || line.starts_with('#') || line.starts_with(';'))
            continue;
        // Pieces are joined with nothing between them. "About=one\" and "two" give "onetwo", while
        // a space before the backslash survives, since trimming happens while the backslash still
        // stands.
        pending += line;
        continued = pending.ends_with('\\');
        if (continued) {
            pending.pop_back();
            continue;
        }
        TRY(read_logical_line(pending));
        pending.clear();
    }
    if (continued || configuration.name.empty())
        return failure("Incomplete module configuration");
    // Presence alone decides: even an empty value, which lookup would call absent, closes the
    // module.
    if (configuration.fields.contains("CipherKey"))
        return failure("Locked, not opened");
    return configuration;
}

Result<ConfigurationFile> read_configuration(std::filesystem::path const& path) {
    std::error_code error;
    // Links are resolved first, so the library is found from where the file really lies.
    auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return failure(path.string() + ": " + os_error_text(error.value()));
    // The root folder has no parent of its own.
    auto parent = canonical.has_relative_path() ? canonical.parent_path() : canonical;
    // Two folder levels are needed: "/x.conf" is refused, while "/mods.d/x.conf" gives the root as
    // its library. The folder's name is not compared.
    if (!canonical.has_relative_path() || !parent.has_relative_path())
        return failure("Expected library/mods.d/module.conf");
    auto bytes = platform::read_file(canonical);
    if (!bytes)
        return failure(canonical.string() + ": " + bytes.error().message());
    auto configuration = TRY(parse_configuration(decode_configuration_bytes(*bytes)));
    return ConfigurationFile{std::move(configuration), parent.parent_path()};
}

}  // namespace tamsel::sword
