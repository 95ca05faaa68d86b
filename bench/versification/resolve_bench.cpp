// What the first resolve of each built-in scheme costs.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/versification/builtin_schemes.h"
#include "engine/versification/versification.h"

namespace tamsel {
namespace {

// The real first call of the process: one timed call per scheme, the one-time guard
// included. A single sample, so it is noisy; the build below is the steady figure.
void first_resolve(benchmark::State& state, std::string code) {
    for (auto _ : state) {
        auto scheme = Versification::resolve(code);
        if (!scheme)
            state.SkipWithError(scheme.error().render().c_str());
        benchmark::DoNotOptimize(scheme);
    }
}

// The work of that first call, repeated: reading the shipped text into a scheme.
void build_scheme(benchmark::State& state, std::string code) {
    BuiltinText shipped{};
    for (auto const& builtin : builtin_texts()) {
        if (builtin.code == code)
            shipped = builtin;
    }
    for (auto _ : state) {
        auto scheme = read_builtin_text(shipped);
        if (!scheme)
            state.SkipWithError(scheme.error().render().c_str());
        benchmark::DoNotOptimize(scheme);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(shipped.text.size()));
}

int register_all() {
    for (auto code : {"org", "eng", "lxx", "vul", "rsc", "rso"}) {
        benchmark::RegisterBenchmark((std::string("FirstResolve/") + code).c_str(), first_resolve,
                                     code)
            ->Iterations(1)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BuildScheme/") + code).c_str(), build_scheme,
                                     code)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

int const registered = register_all();

}  // namespace
}  // namespace tamsel
