/*
 * Hands the reader functions of the three driver families to the generic loader, so that a load
 * started here finds a reader for whichever family `choose_driver` picks.
 */
#include "converters/sword/module_drivers.h"

#include "converters/sword/book_driver.h"
#include "converters/sword/dictionary_drivers.h"
#include "converters/sword/verse_drivers.h"

namespace tamsel::sword {

ModuleDrivers const& module_drivers() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static ModuleDrivers const drivers{.verse_keyed = read_verse_keyed,
                                       .dictionary = read_dictionary,
                                       .general_book = read_general_book};
    return drivers;
}

Result<SwordModule> load_sword_module(std::filesystem::path const& configuration,
                                      RecordReading reading) {
    return load_module(configuration, module_drivers(), reading);
}

}  // namespace tamsel::sword
