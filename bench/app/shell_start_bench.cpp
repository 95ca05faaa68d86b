// The start of orvelle-tamsel, step by step from starting the process to the first chapter on
// screen, beside a bare WebKitGTK page started the same way in the same run; and, with
// --memory, what all the processes of each hold once they sit idle (the program at its
// first chapter, KJV Genesis 1 of the built-in books).
//
// Rounds are interleaved (bare page, later start, first start, bare page, ...), so that the
// load of a shared machine falls on all three alike; the table gives medians. With
// --installed, each round also makes a later start of another copy of the program (the
// installed package's /usr/bin/orvelle-tamsel), with a profile of its own, beside the build
// tree's.
//
// A later start finds the profile that an earlier start left (settings with the reading
// state, the web view's data, the notes database); a first start gets a new, empty profile.
// The program writes its steps to standard output when TAMSEL_TEST_COMMANDS is set (see
// app/shell/startup_trace.h); the first chapter is on screen when the page asks for its
// start-up time (it does so two animation frames after the chapter is shown).
//
// Each round also starts the bare page in a window of the program's size (--size, 1440x900 by
// default, what the program takes on a 1600x1000 screen), drawn as the program draws it;
// the summary gives the ratios to both pages, and the page's own part of each start (from its
// first call to the first chapter), which compares two builds of the page more closely.
//
// With --floor FOLDER, each round also shows a still copy of the program's first frame in a
// window of the program's size, drawn as the program draws (tests/e2e/bench/first_frame_site.mjs
// writes the folder): the same document, style sheets and text faces with none of the page's
// scripts, so its paint is the least that a start of this first frame takes in this engine.
//
// Usage: xvfb-run -a shell_start_bench [rounds] [--memory] [--size WxH] [--installed PROGRAM]
//        [--floor FOLDER]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_processes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a start may take before the round counts as failed.
constexpr auto start_limit = std::chrono::seconds(30);
// A later start needs the reading state saved by the start before it: the page saves it
// 180 ms after its workspace is open.
constexpr auto settle_before_stop = std::chrono::milliseconds(1500);
// Idle time before the memory of the processes is read: the web process has then laid out,
// painted and collected what the start left behind.
constexpr auto idle_before_memory = std::chrono::seconds(6);

struct Child {
    pid_t pid = -1;
    int output = -1;  // the reading end of the child's standard output
    Clock::time_point started;
};

Child start_program(std::vector<std::string> argv, fs::path const& home) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("TAMSEL_TEST_COMMANDS", "1", 1);
    unsetenv("TAMSEL_DATA_DIR");
    Child child;
    child.started = Clock::now();
    auto const spawned = tamsel::bench::spawn_with_output(std::move(argv));
    if (spawned.pid < 0)
        return {};
    child.pid = spawned.pid;
    child.output = spawned.output;
    return child;
}

// Reads the child's output until `done` says so for a line, or the limit passes. Returns
// false when the child ended or the limit passed first.
template <typename Done>
bool read_until(Child& child, std::string& pending, Done done) {
    auto const limit = child.started + start_limit;
    while (true) {
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (done(line))
                return true;
        }
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{child.output, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        auto const got = read(child.output, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void stop(Child& child) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    close(child.output);
    // The web engine's helper processes end when the program's connection closes; give them
    // the moment they need, so that the next round starts on a quiet machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Steps in milliseconds since the process was started, by name; a step seen twice keeps
// its first time.
using Steps = std::map<std::string, double>;

double since(Child const& child, long long monotonic_ns) {
    auto const started =
        std::chrono::duration_cast<std::chrono::nanoseconds>(child.started.time_since_epoch())
            .count();
    return static_cast<double>(monotonic_ns - started) / 1e6;
}

// Memory of a process and its descendants, from /proc/<pid>/smaps_rollup, in KiB.
struct Memory {
    long long pss = 0;
    long long rss = 0;
    std::vector<std::pair<std::string, long long>> processes;  // name, PSS
};

Memory memory_of(pid_t root) {
    Memory memory;
    for (auto pid : tamsel::bench::process_tree(root)) {
        auto const folder = fs::path("/proc") / std::to_string(pid);
        std::ifstream comm(folder / "comm");
        std::string name;
        std::getline(comm, name);
        // The first line names the range the figures sum up; then "Key: value kB" lines.
        std::ifstream rollup(folder / "smaps_rollup");
        long long pss = 0;
        for (std::string line; std::getline(rollup, line);) {
            long long value = 0;
            if (std::sscanf(line.c_str(), "Pss: %lld kB", &value) == 1)
                pss = value;
            else if (std::sscanf(line.c_str(), "Rss: %lld kB", &value) == 1)
                memory.rss += value;
        }
        memory.pss += pss;
        memory.processes.emplace_back(name, pss);
    }
    return memory;
}

struct Run {
    Steps steps;
    std::optional<Memory> memory;
    bool ok = false;
};

// One start of the program, to its first chapter on screen.
Run run_program(char const* program, fs::path const& home, bool measure_memory) {
    Run run;
    auto child = start_program({program}, home);
    if (child.pid < 0)
        return run;
    std::string pending;
    run.ok = read_until(child, pending, [&](std::string const& line) {
        long long ns = 0;
        char name[128];
        if (std::sscanf(line.c_str(), "tamsel-test: step %127s %lld", name, &ns) != 2)
            return false;
        run.steps.emplace(name, since(child, ns));
        return std::strcmp(name, "call-startup_elapsed") == 0;
    });
    if (run.ok) {
        // The page's own figure: the program's start-up clock, read when the chapter shows.
        (void)read_until(child, pending, [&](std::string const& line) {
            long long ns = 0;
            return std::sscanf(line.c_str(), "tamsel-test: step answer-startup_elapsed %lld",
                               &ns) == 1;
        });
        std::this_thread::sleep_for(measure_memory ? idle_before_memory : settle_before_stop);
        if (measure_memory)
            run.memory = memory_of(child.pid);
    }
    stop(child);
    return run;
}

// The bare page: its first answered call, and its first paint (two animation frames after
// the page ran, as the program's page measures its first chapter).
Run run_bare(std::vector<std::string> argv, fs::path const& home, bool measure_memory) {
    Run run;
    auto child = start_program(std::move(argv), home);
    if (child.pid < 0)
        return run;
    std::string pending;
    run.ok = read_until(child, pending, [&](std::string const& line) {
        auto const now = std::chrono::duration<double, std::milli>(Clock::now() - child.started);
        if (line == "tamsel-test: answered bare")
            run.steps.emplace("answer-first-call", now.count());
        if (line == "tamsel-test: painted bare") {
            run.steps.emplace("painted", now.count());
            return true;
        }
        return false;
    });
    if (run.ok && measure_memory) {
        std::this_thread::sleep_for(idle_before_memory);
        run.memory = memory_of(child.pid);
    }
    stop(child);
    return run;
}

using tamsel::bench::median;

// The steps in the order a start passes them (by median time), each with its median.
void print_steps(char const* title, std::vector<Run> const& runs) {
    std::map<std::string, std::vector<double>> by_step;
    int ok = 0;
    for (auto const& run : runs) {
        if (!run.ok)
            continue;
        ++ok;
        for (auto const& [name, ms] : run.steps)
            by_step[name].push_back(ms);
    }
    std::vector<std::pair<double, std::string>> ordered;
    for (auto const& [name, values] : by_step)
        ordered.emplace_back(median(values), name);
    std::ranges::sort(ordered);
    std::printf("\n%s (%d of %zu runs reached the first chapter)\n", title, ok, runs.size());
    std::printf("  %-34s %10s %10s %10s\n", "step", "median ms", "min ms", "max ms");
    for (auto const& [ms, name] : ordered) {
        auto const& values = by_step[name];
        std::printf("  %-34s %10.1f %10.1f %10.1f\n", name.c_str(), ms,
                    *std::ranges::min_element(values), *std::ranges::max_element(values));
    }
}

void print_memory(char const* title, std::vector<Run> const& runs) {
    std::vector<double> pss, rss;
    Memory const* last = nullptr;
    for (auto const& run : runs) {
        if (!run.memory)
            continue;
        pss.push_back(static_cast<double>(run.memory->pss) / 1024);
        rss.push_back(static_cast<double>(run.memory->rss) / 1024);
        last = &*run.memory;
    }
    if (!last)
        return;
    std::printf("%-28s PSS median %7.1f MiB (min %7.1f, max %7.1f), RSS median %7.1f MiB\n", title,
                median(pss), *std::ranges::min_element(pss), *std::ranges::max_element(pss),
                median(rss));
    for (auto const& [name, kib] : last->processes)
        std::printf("    %-24s %7.1f MiB PSS (last run)\n", name.c_str(),
                    static_cast<double>(kib) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    bool memory = false;
    char const* installed = nullptr;
    char const* floor = nullptr;
    std::string size = "1440x900";
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--memory") == 0)
            memory = true;
        else if (std::strcmp(argv[index], "--size") == 0 && index + 1 < argc)
            size = argv[++index];
        else if (std::strcmp(argv[index], "--installed") == 0 && index + 1 < argc)
            installed = argv[++index];
        else if (std::strcmp(argv[index], "--floor") == 0 && index + 1 < argc)
            floor = argv[++index];
        else
            rounds = std::max(1, std::atoi(argv[index]));
    }
    if (!tamsel::bench::ready_to_start_windows())
        return 1;
    auto const scratch =
        fs::temp_directory_path() / ("tamsel-start-bench-" + std::to_string(getpid()));
    auto const later_home = scratch / "later";
    auto const first_home = scratch / "first";
    auto const bare_home = scratch / "bare";
    auto const sized_home = scratch / "sized";
    // The bare page as the program's window is: its size, and drawn as the program draws.
    std::vector<std::string> sized_page{BARE_WEB_PAGE, "--size", size};
    if (!tamsel::bench::has_render_node())
        sized_page.push_back("--no-compositing");
    auto const installed_home = scratch / "installed";
    auto const floor_home = scratch / "floor";
    std::vector<std::string> floor_page = sized_page;
    if (floor)
        floor_page.insert(floor_page.end(), {"--site", floor});

    // The profile that later starts find: one start that saved its reading state.
    (void)run_program(TAMSEL_PROGRAM, later_home, false);
    if (installed)
        (void)run_program(installed, installed_home, false);

    std::vector<Run> bare, sized, still_frame, later, first, installed_later;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(run_bare({BARE_WEB_PAGE}, bare_home, memory));
        sized.push_back(run_bare(sized_page, sized_home, memory));
        if (floor)
            still_frame.push_back(run_bare(floor_page, floor_home, memory));
        later.push_back(run_program(TAMSEL_PROGRAM, later_home, memory));
        if (installed)
            installed_later.push_back(run_program(installed, installed_home, memory));
        fs::remove_all(first_home);
        first.push_back(run_program(TAMSEL_PROGRAM, first_home, memory));
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    }
    fs::remove_all(scratch);

    print_steps("Bare WebKitGTK page", bare);
    print_steps("Bare page in the program's window", sized);
    if (floor)
        print_steps("Still copy of the first frame, in the program's window", still_frame);
    print_steps("Later start (profile of an earlier start)", later);
    print_steps("First start (new profile)", first);
    if (installed)
        print_steps("Later start of the installed program", installed_later);

    auto const first_chapter = [](std::vector<Run> const& runs, char const* step) {
        std::vector<double> values;
        for (auto const& run : runs)
            if (run.ok && run.steps.contains(step))
                values.push_back(run.steps.at(step));
        return median(values);
    };
    double const bare_paint = first_chapter(bare, "painted");
    double const bare_call = first_chapter(bare, "answer-first-call");
    double const later_paint = first_chapter(later, "call-startup_elapsed");
    double const first_paint = first_chapter(first, "call-startup_elapsed");
    std::printf(
        "\nFirst chapter on screen: later start %.0f ms, first start %.0f ms; bare page "
        "painted %.0f ms (first call answered %.0f ms); ratios to the bare page's paint "
        "%.2f and %.2f\n",
        later_paint, first_paint, bare_paint, bare_call, later_paint / bare_paint,
        first_paint / bare_paint);
    // The page's own part, each run from its first call to the chapter on screen: it leaves
    // out the start of the processes, whose time moves most on a loaded machine, so that two
    // builds of the page compare more closely than by their whole starts.
    auto const page_part = [](std::vector<Run> const& runs) {
        std::vector<double> values;
        for (auto const& run : runs) {
            if (!run.ok || !run.steps.contains("call-startup_elapsed"))
                continue;
            std::optional<double> first_call;
            for (auto const& [name, ms] : run.steps)
                if (name.starts_with("call-") && (!first_call || ms < *first_call))
                    first_call = ms;
            values.push_back(run.steps.at("call-startup_elapsed") - *first_call);
        }
        return median(values);
    };
    std::printf(
        "The page's own part, from its first call to the first chapter: later start %.0f "
        "ms, first start %.0f ms",
        page_part(later), page_part(first));
    if (installed)
        std::printf(", installed program's later start %.0f ms", page_part(installed_later));
    std::printf("\n");
    double const sized_paint = first_chapter(sized, "painted");
    std::printf(
        "Bare page in the program's window (%s, drawn as the program draws) painted %.0f ms; "
        "ratios %.2f and %.2f\n",
        size.c_str(), sized_paint, later_paint / sized_paint, first_paint / sized_paint);
    if (floor) {
        double const floor_paint = first_chapter(still_frame, "painted");
        double const floor_call = first_chapter(still_frame, "answer-first-call");
        std::printf(
            "Still copy of the first frame (%s) painted %.0f ms, %.0f ms after its first call; "
            "%.2f the bare page's paint, %.2f the bare page in the program's window; the "
            "program's later and first start are %.2f and %.2f it\n",
            floor, floor_paint, floor_paint - floor_call, floor_paint / bare_paint,
            floor_paint / sized_paint, later_paint / floor_paint, first_paint / floor_paint);
    }
    if (installed) {
        double const installed_paint = first_chapter(installed_later, "call-startup_elapsed");
        std::printf(
            "Installed program (%s): later start %.0f ms, %+.1f%% against the build "
            "tree's\n",
            installed, installed_paint, (installed_paint / later_paint - 1) * 100);
    }
    if (memory) {
        std::printf("\nMemory, all processes, idle %llds after the first chapter:\n",
                    static_cast<long long>(idle_before_memory.count()));
        print_memory("Bare WebKitGTK page", bare);
        print_memory("Bare page, program's window", sized);
        if (floor)
            print_memory("Still first frame", still_frame);
        print_memory("Later start", later);
        print_memory("First start", first);
        if (installed)
            print_memory("Installed, later start", installed_later);
    }
    return 0;
}
