#include "app/entry/program_modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/folders.h"

namespace tamsel {

namespace fs = std::filesystem;

namespace {

std::string loader_message() {
    char const* const text = ::dlerror();
    return text != nullptr ? text : "the module could not be loaded";
}

}  // namespace

Result<void*> load_module_entry(ProgramModule const& module) {
    fs::path const file = TRY(platform::program_folder()) / module.file;
    // Lazy binding, as the executable's own libraries are bound: a start pays only for the
    // functions that it calls. The module's libraries stay out of the global scope.
    void* const handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return failure(loader_message());
    void* const entry = ::dlsym(handle, module.entry);
    if (entry == nullptr)
        return failure(loader_message());
    return entry;
}

}  // namespace tamsel
