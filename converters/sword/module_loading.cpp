/*
 * Turns a configuration file into a loaded module in a fixed chain: read the configuration,
 * resolve the data path, look up the driver, then run the reader of its family. Each step that
 * fails ends the chain with its own error, so the earliest problem is the one reported.
 */
#include "converters/sword/module_loading.h"

#include <array>

#include "base/text.h"
#include "converters/sword/data_files.h"

namespace tamsel::sword {
namespace {

struct DriverRow {
    std::string_view name;
    DriverFamily family;
    std::size_t index_record_size;
};

// Names must be lower case, as they are compared with a lower-cased value. The count must match
// the rows: a larger one would add rows with an empty name, which an absent "ModDrv" would then
// match.
constexpr std::array<DriverRow, 12> driver_table{{
    {"rawtext", DriverFamily::VerseKeyed, 6},
    {"rawcom", DriverFamily::VerseKeyed, 6},
    {"rawtext4", DriverFamily::VerseKeyed, 8},
    {"rawcom4", DriverFamily::VerseKeyed, 8},
    {"ztext", DriverFamily::VerseKeyed, 10},
    {"zcom", DriverFamily::VerseKeyed, 10},
    {"ztext4", DriverFamily::VerseKeyed, 12},
    {"zcom4", DriverFamily::VerseKeyed, 12},
    {"rawld", DriverFamily::Dictionary, 6},
    {"rawld4", DriverFamily::Dictionary, 8},
    {"zld", DriverFamily::Dictionary, 8},
    {"rawgenbook", DriverFamily::GeneralBook, 4},
}};

std::unexpected<Error> unsupported_driver(std::string_view name) {
    return failure("Unsupported module driver: " + std::string(name));
}

}  // namespace

Result<ModuleDriver> choose_driver(ConfigurationFields const& fields) {
    std::string name = ascii_lowercase(lookup(fields, "ModDrv").value_or(""));
    for (auto const& row : driver_table) {
        if (row.name == name)
            return ModuleDriver{name, row.family, name.starts_with('z'), row.index_record_size};
    }
    return unsupported_driver(name);
}

Result<SwordModule> load_module(std::filesystem::path const& configuration,
                                ModuleDrivers const& drivers, RecordReading reading) {
    auto file = TRY(read_configuration(configuration));
    auto& fields = file.configuration.fields;
    auto data_path = TRY(resolve_data_path(fields, file.library));
    auto driver = TRY(choose_driver(fields));
    if (driver.compressed)
        TRY(check_compression(fields));
    // Bound by reference, so the reader is not copied; `drivers` outlives the call.
    DriverReader const& reader = driver.family == DriverFamily::VerseKeyed   ? drivers.verse_keyed
                                 : driver.family == DriverFamily::Dictionary ? drivers.dictionary
                                                                             : drivers.general_book;
    // Calling an empty `std::function` would throw instead of returning a failure.
    if (!reader)
        return unsupported_driver(driver.name);
    auto entries = TRY(reader(DriverInput{fields, file.library, data_path, driver, reading}));
    if (entries.empty())
        return failure("Module contains no readable entries (missing or empty indexes)");
    // `fields` refers into `file`, and the reader's input referred to both, so they are moved out
    // only after the reader has returned.
    return SwordModule{.name = std::move(file.configuration.name),
                       .library = std::move(file.library),
                       .fields = std::move(fields),
                       .entries = std::move(entries)};
}

}  // namespace tamsel::sword
