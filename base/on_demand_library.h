#pragma once

#include <dlfcn.h>

#include <cstdio>

// A system library that the program loads when it first calls into it, not at start, so that
// a process that never needs it does not map it, relocate it and run its initialisers. A file
// beside its users defines the library's functions that they call, under the library's own
// names, and forwards each to the loaded library (curl_library.cpp, crypto_library.cpp), so
// the callers and their error paths stay as they are.

namespace tamsel {

class OnDemandLibrary {
  public:
    // Opens `soname` for the life of the process, outside the global scope.
    explicit OnDemandLibrary(char const* soname)
        : m_soname(soname), m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
        if (m_handle == nullptr)
            report();
    }

    // Finds the function `name` into `function`, which stays null when it is missing.
    template <typename Function>
    void find(char const* name, Function& function) {
        function = nullptr;
        if (!m_loaded)
            return;
        function = reinterpret_cast<Function>(::dlsym(m_handle, name));
        if (function == nullptr)
            report();
    }

    // Whether the library and every function asked for were found. When one was not, the
    // library's name and the loader's reason went to standard error once, and the functions
    // defined for the callers answer as the library does when it cannot start.
    bool loaded() const { return m_loaded; }

  private:
    void report() {
        m_loaded = false;
        char const* const reason = ::dlerror();
        std::fprintf(stderr, "Could not load %s: %s\n", m_soname,
                     reason != nullptr ? reason : "it could not be opened");
    }

    char const* m_soname;
    void* m_handle;
    bool m_loaded = m_handle != nullptr;
};

}  // namespace tamsel
