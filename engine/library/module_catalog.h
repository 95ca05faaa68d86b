#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/library/module_metadata.h"

namespace tamsel {

// One book of an installed module.
struct ModuleBook {
    std::string code;
    std::string name;
    std::uint32_t chapters = 0;  // the highest chapter among the book's verses, 0 for none

    bool operator==(ModuleBook const&) const = default;
};

// A listed module. The key is the module file's full path as text (bytes without a text
// form replaced by U+FFFD); every command names the module by it.
struct InstalledModule {
    std::string key;
    ModuleMetadata metadata;
    std::vector<ModuleBook> books;  // in the module's own book order

    bool operator==(InstalledModule const&) const = default;
};

// A module found in the built-in folder, listed whether or not the user hides it.
struct BuiltInBook {
    std::string id;
    std::string title;
    std::string source;
    std::string licence;
    bool hidden = false;

    bool operator==(BuiltInBook const&) const = default;
};

// A folder or file that cannot be used, with the reason.
struct RefusedModule {
    std::string path;
    std::string message;

    bool operator==(RefusedModule const&) const = default;
};

// A detached copy of the catalogue, safe to use after the catalogue's lock is released.
struct ModuleCatalog {
    std::vector<BuiltInBook> built_in;     // in the order found
    std::vector<InstalledModule> modules;  // in ascending byte order of key
    std::vector<RefusedModule> refused;    // in the order found

    // {"built_in":[{"id","title","hidden","source","licence"}...],"modules":[{"key",
    // "metadata":{...},"books":[{"code","name","chapters"}...]}...],"refused":[{"path",
    // "message"}...]}, members in this order.
    json::Ordered to_json() const;

    bool operator==(ModuleCatalog const&) const = default;
};

// The metadata object of a catalogue entry: the thirteen fields in column order, the time
// as a number and machine_read as a boolean.
json::Ordered metadata_to_json(ModuleMetadata const& metadata);

}  // namespace tamsel
