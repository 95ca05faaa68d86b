#pragma once

// Loading one module: its configuration, the driver its "ModDrv" names, and every readable
// record of its data files. The drivers themselves are handed in, one reader per family.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "converters/sword/conf.h"
#include "converters/sword/sword_entry.h"

namespace tamsel::sword {

enum class DriverFamily { VerseKeyed, Dictionary, GeneralBook };

struct ModuleDriver {
    std::string name;  // "ModDrv" in ASCII lower case
    DriverFamily family;
    bool compressed;                // the name begins with "z"
    std::size_t index_record_size;  // bytes of one index record
};

// The driver that "ModDrv" names. Fails with "Unsupported module driver: {}" and the
// lower-cased name (empty when the key is absent).
Result<ModuleDriver> choose_driver(ConfigurationFields const& fields);

// What a driver reads from. The compression of a compressed driver has been accepted.
struct DriverInput {
    ConfigurationFields const& fields;
    std::filesystem::path const& library;
    std::filesystem::path const& data_path;  // as `resolve_data_path` gives it
    ModuleDriver const& driver;
    RecordReading reading = RecordReading::Read;
};

// A driver family: every record with text, in reading order, or the first failure.
using DriverReader = std::function<Result<std::vector<SwordEntry>>(DriverInput const&)>;

// A family without a reader is refused like an unknown driver.
struct ModuleDrivers {
    DriverReader verse_keyed;
    DriverReader dictionary;
    DriverReader general_book;
};

struct SwordModule {
    std::string name;               // the configuration's section name
    std::filesystem::path library;  // two folders above the configuration file
    ConfigurationFields fields;
    std::vector<SwordEntry> entries;
};

// Loads the module whose configuration file is `configuration`. Every failure is one
// message, reported unchanged by the caller; no partial module is returned. A module
// without any readable record fails with "Module contains no readable entries (missing or
// empty indexes)". With `RecordReading::Skipped` the records' readings stay empty.
Result<SwordModule> load_module(std::filesystem::path const& configuration,
                                ModuleDrivers const& drivers,
                                RecordReading reading = RecordReading::Read);

}  // namespace tamsel::sword
