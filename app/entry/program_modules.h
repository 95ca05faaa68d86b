#pragma once

#include <cstdint>

#include "base/result.h"

// orvelle-tamsel is one small executable that chooses the mode and two modules that it loads
// only in the mode that needs them, so that the reader child, started once per document,
// does not load GTK, WebKitGTK and the rest of the desktop. The executable keeps the headless
// indexer, whose libraries the other two modes load anyway. (Tesseract, in either, waits for
// the first text recognition.)
//
// A module exports its entry alone; everything else in it is hidden, its own copies of the
// static libraries included, so that nothing of one binds to the other.

#define TAMSEL_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

// The desktop program, from the shell's builder to the end of the event loop; `started_ns` is
// the start instant in steady-clock nanoseconds. Returns the process's exit code.
TAMSEL_MODULE_ENTRY int tamsel_desktop_main(std::int64_t started_ns);

// The reader child, from its request to its exit code.
TAMSEL_MODULE_ENTRY int tamsel_document_reader_main();

namespace tamsel {

struct ProgramModule {
    char const* file;   // the module's file name
    char const* entry;  // its one exported function
};

inline constexpr ProgramModule desktop_module{"orvelle-tamsel-desktop.so", "tamsel_desktop_main"};
inline constexpr ProgramModule reader_module{"orvelle-tamsel-reader.so",
                                             "tamsel_document_reader_main"};

// Loads `module` from the folder of the running executable, which is the program folder both
// in the build tree (build/app) and installed (lib/orvelle-tamsel, which bin/orvelle-tamsel
// links to: the link is resolved), and finds its entry. The module stays loaded for the life
// of the process. Fails with the loader's message, which names the file and the reason.
Result<void*> load_module_entry(ProgramModule const& module);

}  // namespace tamsel
