#pragma once

// The converter's module drivers, wired into the loader.

#include <filesystem>

#include "base/result.h"
#include "converters/sword/module_loading.h"

namespace tamsel::sword {

// The readers of the three driver families: verse-keyed, dictionary and general book.
ModuleDrivers const& module_drivers();

// `load_module` with every driver the converter knows.
Result<SwordModule> load_sword_module(std::filesystem::path const& configuration,
                                      RecordReading reading = RecordReading::Read);

}  // namespace tamsel::sword
