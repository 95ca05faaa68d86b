#include "converters/sword/description.h"

#include <algorithm>
#include <array>

#include "base/json.h"
#include "base/text.h"
#include "platform/files.h"

namespace tamsel::sword {
namespace {

std::string value_or(ConfigurationFields const& fields, std::string_view key,
                     std::string_view fallback) {
    return std::string(lookup(fields, key).value_or(fallback));
}

std::vector<std::string> const& all_values(ConfigurationFields const& fields,
                                           std::string_view key) {
    static std::vector<std::string> const none;
    auto const found = fields.find(key);
    return found == fields.end() ? none : found->second;
}

bool has_feature(ConfigurationFields const& fields, std::string_view feature) {
    auto const& features = all_values(fields, "Feature");
    return std::find(features.begin(), features.end(), feature) != features.end();
}

bool is_hexadecimal_checksum(std::string_view text) {
    // A SHA-256 digest: 32 bytes, two hexadecimal digits each.
    constexpr std::size_t digest_digits = 64;
    return text.size() == digest_digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The first object of the manifest array that names the module.
json::Value const* manifest_entry(json::Value const& manifest, std::string_view name) {
    if (!manifest.is_array())
        return nullptr;
    for (auto const& element : manifest) {
        if (!element.is_object())
            continue;
        auto const module = element.find("module");
        if (module != element.end() && module->is_string() &&
            module->get_ref<std::string const&>() == name)
            return &element;
    }
    return nullptr;
}

}  // namespace

std::string strongs_prefix(ConfigurationFields const& fields) {
    if (has_feature(fields, "HebrewDef"))
        return "H";
    if (has_feature(fields, "GreekDef"))
        return "G";
    return "";
}

std::string module_kind(ConfigurationFields const& fields) {
    auto const driver = ascii_lowercase(value_or(fields, "ModDrv", ""));
    if (has_feature(fields, "DailyDevotion"))
        return "devotional";
    if (driver == "rawgenbook")
        return equals_ignoring_ascii_case(value_or(fields, "Category", ""), "maps") ? "map"
                                                                                    : "book";
    if (driver.find("com") != std::string::npos)
        return "commentary";
    if (driver.ends_with("ld") || driver.ends_with("ld4"))
        return strongs_prefix(fields).empty() ? "dictionary" : "lexicon";
    return "bible";
}

std::string module_versification(ConfigurationFields const& fields, std::string_view id) {
    auto name = ascii_lowercase(trim(value_or(fields, "Versification", "KJV")));
    if (name.starts_with("bible."))
        name.erase(0, 6);
    struct Scheme {
        std::string_view name, scheme;
    };
    // The numberings that have a built-in scheme of their own.
    constexpr std::array<Scheme, 4> schemes{{
        {"kjv", "eng"},
        {"lxx", "lxx"},
        {"vulg", "vul"},
        {"leningrad", "org"},
    }};
    for (auto const& scheme : schemes) {
        if (name == scheme.name)
            return std::string(scheme.scheme);
    }
    return "source:" + std::string(id);
}

std::string text_source(ConfigurationFields const& fields) {
    auto const& values = all_values(fields, "TextSource");
    return values.empty() ? "" : values.back();
}

std::vector<std::string> module_licence_text(ConfigurationFields const& fields) {
    std::vector<std::string> lines;
    for (auto const& [key, values] : fields) {
        if (!key.starts_with("Copyright") && key.find("License") == std::string::npos &&
            key != "About")
            continue;
        for (auto const& value : values)
            lines.push_back(key + ": " + value);
    }
    return lines;
}

Result<std::string> manifest_source(std::filesystem::path const& library, std::string_view name,
                                    ConfigurationFields const& fields) {
    auto folder = library;
    if (!folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path();  // "a/b/" names the folder "a/b"
    if (!folder.has_relative_path())
        return failure("Missing source manifest directory");

    constexpr char const* unreadable =
        "Source manifest.json is required alongside the module "
        "directory: ";
    auto const text = platform::read_file(folder.parent_path() / "manifest.json");
    if (!text)
        return failure(unreadable + text.error().message());
    if (!is_valid_utf8(*text))
        return failure(std::string(unreadable) + "stream did not contain valid UTF-8");
    auto const manifest = TRY(json::parse(*text, {.duplicates = json::Duplicates::KeepLast}));

    auto const* entry = manifest_entry(manifest, name);
    if (!entry)
        return failure("Module is absent from source manifest");
    auto const checksum = entry->find("sha256");
    if (checksum == entry->end() || !checksum->is_string())
        return failure("Missing source checksum");
    auto const& digest = checksum->get_ref<std::string const&>();
    if (!is_hexadecimal_checksum(digest))
        return failure("Invalid source checksum");
    auto const url = entry->find("url");
    if (url == entry->end() || !url->is_string())
        return failure("Missing source archive filename");
    std::string_view archive = url->get_ref<std::string const&>();
    if (auto const slash = archive.rfind('/'); slash != std::string_view::npos)
        archive.remove_prefix(slash + 1);
    if (archive.empty())
        return failure("Missing source archive filename");

    return "CrossWire archive " + std::string(archive) + "; sha256=" + digest + "; " +
           text_source(fields);
}

Result<ModuleDescription> describe_module(SwordModule const& module,
                                          std::optional<std::string> const& id) {
    auto const& fields = module.fields;
    if (fields.contains("CipherKey"))
        return failure("Locked, not opened");

    ModuleDescription description;
    description.strongs_prefix = strongs_prefix(fields);
    description.kind = module_kind(fields);
    description.id = id ? *id : ascii_lowercase(module.name);
    description.title = value_or(fields, "Description", module.name);
    description.short_name = module.name;
    description.language = value_or(fields, "Lang", "und");
    std::replace(description.language.begin(), description.language.end(), '_', '-');
    description.direction =
        equals_ignoring_ascii_case(value_or(fields, "Direction", ""), "RtoL") ? "rtl" : "ltr";
    description.versification = module_versification(fields, description.id);
    description.content_version = value_or(fields, "Version", "1");
    description.source = TRY(manifest_source(module.library, module.name, fields));

    auto const lines = module_licence_text(fields);
    for (auto const& line : lines) {
        if (!description.licence.empty())
            description.licence += '\n';
        description.licence += line;
    }
    if (description.licence.empty())
        description.licence = unspecified_licence;
    return description;
}

}  // namespace tamsel::sword
