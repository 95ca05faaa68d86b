// From starting orvelle-tamsel to the moment the native side has answered the first call of
// its page (the page asks for its start-up time as soon as it is mounted). The harness
// commands report each answered call on standard output; the clock stops at the first report.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Starts a program with its stdout on a pipe; returns the pid and the reading end.
std::pair<pid_t, FILE*> start_program(char const* path, std::filesystem::path const& home) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {-1, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("TAMSEL_TEST_COMMANDS", "1", 1);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    int failed = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (failed != 0) {
        close(pipe_ends[0]);
        return {-1, nullptr};
    }
    return {pid, fdopen(pipe_ends[0], "r")};
}

void start_to_first_answer(benchmark::State& state, char const* program) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display: run under xvfb-run -a");
        return;
    }
    auto const home =
        std::filesystem::temp_directory_path() / ("tamsel-start-bench-" + std::to_string(getpid()));
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto [pid, output] = start_program(program, home);
        if (pid < 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        char line[256];
        bool answered = false;
        while (std::fgets(line, sizeof line, output))
            if ((answered = std::string(line).starts_with("tamsel-test: answered")))
                break;
        auto const stop = std::chrono::steady_clock::now();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::fclose(output);
        if (!answered) {
            state.SkipWithError("the program ended before its page called");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    std::filesystem::remove_all(home);
}

void StartToFirstAnsweredInvoke(benchmark::State& state) {
    start_to_first_answer(state, TAMSEL_PROGRAM);
}
void BareWebPageBaseline(benchmark::State& state) {
    start_to_first_answer(state, BARE_WEB_PAGE);
}

BENCHMARK(StartToFirstAnsweredInvoke)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BareWebPageBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
