// What orvelle-tamsel holds once it sits idle at its first chapter (KJV Genesis 1 of the
// built-in books), all its processes, beside a bare WebKitGTK page in the same run; per
// process and per kind of memory, so that what the program adds can be told apart.
//
// Two bare pages are measured: the engine's defaults (a window of GTK's natural size, the
// engine's compositing policy: the anchor of earlier figures), and the same page in a window
// of the program's size, drawn as the program draws it (without compositing when the machine
// has no render node, as the program decides). The second holds the surfaces of the same kind
// and size as the program's, so the program's difference to it is what the program adds.
//
// In each round the three run side by side and are measured in the same moment (see
// `run_round`); the table gives medians over the rounds. The program makes a later start: an
// earlier start left its profile. Beside PSS and RSS it gives what each subject holds alone
// (its distinct page frames; run as root to have it): on a shared machine PSS moves with what
// other programs share at the moment, and the pages that copies of the program share with
// one another make the program's PSS move most.
//
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" idle_memory_bench [rounds] [--size WxH]
//        [--also PROGRAM]
// The size is the program's main window on that screen (1440x900 on 1600x1000). --also adds
// another copy of the program (an older build, the installed package) to the same rounds, so
// that two builds are compared in the same moments.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_processes.h"

namespace {

namespace bench = tamsel::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto start_limit = std::chrono::seconds(40);
// Idle time before the memory is read: the web process has then laid out, painted and
// collected what the start left behind.
constexpr auto idle_before_memory = std::chrono::seconds(6);

// The kinds of memory a mapping holds, by what /proc/<pid>/smaps names it.
enum class Kind { heap, anonymous, own_code, libraries, shared_memory, other_files };
constexpr char const* kind_names[] = {"heap",      "other anonymous", "program's own code",
                                      "libraries", "shared memory",   "other files"};
constexpr int kind_count = 6;

// The program folders of the programs measured: the files in them are the program's own code.
std::vector<std::string> own_code_folders{fs::path(TAMSEL_PROGRAM).parent_path().string() + "/"};

Kind kind_of(std::string const& name) {
    if (name == "[heap]")
        return Kind::heap;
    if (name.empty() || name.front() == '[')
        return Kind::anonymous;  // arenas, thread stacks, the engine's own heaps
    if (std::ranges::any_of(own_code_folders,
                            [&](std::string const& folder) { return name.starts_with(folder); }))
        return Kind::own_code;
    if (name.starts_with("/SYSV") || name.starts_with("/memfd:") || name.starts_with("/dev/shm/"))
        return Kind::shared_memory;
    if (name.find(".so") != std::string::npos)
        return Kind::libraries;
    return Kind::other_files;
}

// KiB by kind, of one process.
struct Figures {
    long long pss[kind_count] = {};
    long long rss[kind_count] = {};
};

// Address ranges of a process that hold resident pages.
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// One measurement of a subject: its processes by role ("main", then the engine's helpers by
// their names), each with its figures; and the subject's distinct resident pages.
struct Measurement {
    std::map<std::string, Figures> processes;
    // KiB of the distinct page frames that the subject's processes hold: what they would
    // hold alone on the machine, where PSS moves with what other programs share at the
    // moment. Negative when the frames could not be read (it needs root).
    long long alone = -1;
};

Figures read_smaps(pid_t pid, Ranges& resident) {
    Figures figures;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    Kind kind = Kind::anonymous;
    std::pair<std::uint64_t, std::uint64_t> range;
    for (std::string line; std::getline(smaps, line);) {
        long long value = 0;
        if (std::sscanf(line.c_str(), "Pss: %lld kB", &value) == 1) {
            figures.pss[static_cast<int>(kind)] += value;
        } else if (std::sscanf(line.c_str(), "Rss: %lld kB", &value) == 1) {
            figures.rss[static_cast<int>(kind)] += value;
            if (value > 0)
                resident.push_back(range);
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode   name": the name is the sixth field.
            std::istringstream fields(line);
            std::string addresses, skip, name;
            fields >> addresses;
            for (int field = 1; field < 5; ++field)
                fields >> skip;
            std::getline(fields >> std::ws, name);
            kind = kind_of(name);
            std::sscanf(addresses.c_str(), "%" SCNx64 "-%" SCNx64, &range.first, &range.second);
        }
    }
    return figures;
}

// Adds the frames of the resident pages in `ranges` from /proc/<pid>/pagemap; false when the
// kernel hides the frame numbers.
bool add_frames(pid_t pid, Ranges const& ranges, std::unordered_set<std::uint64_t>& frames) {
    constexpr std::uint64_t page = 4096;
    constexpr std::uint64_t present = 1ull << 63;
    constexpr std::uint64_t frame_bits = (1ull << 55) - 1;
    int const file = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (file < 0)
        return false;
    bool readable = true;
    std::vector<std::uint64_t> entries;
    for (auto [start, end] : ranges) {
        entries.resize((end - start) / page);
        auto const bytes = static_cast<ssize_t>(entries.size() * sizeof entries[0]);
        if (pread(file, entries.data(), static_cast<std::size_t>(bytes),
                  static_cast<off_t>(start / page * sizeof entries[0])) != bytes)
            continue;  // the mapping went while it was read
        for (auto entry : entries) {
            if (!(entry & present))
                continue;
            if ((entry & frame_bits) == 0)
                readable = false;
            frames.insert(entry & frame_bits);
        }
    }
    close(file);
    return readable;
}

Measurement measure(pid_t root) {
    Measurement measurement;
    std::unordered_set<std::uint64_t> frames;
    bool frames_readable = true;
    for (auto pid : bench::process_tree(root)) {
        std::string role = "main";
        if (pid != root) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::getline(comm, role);
        }
        Ranges resident;
        auto const figures = read_smaps(pid, resident);
        frames_readable = add_frames(pid, resident, frames) && frames_readable;
        auto& sum = measurement.processes[role];
        for (int kind = 0; kind < kind_count; ++kind) {
            sum.pss[kind] += figures.pss[kind];
            sum.rss[kind] += figures.rss[kind];
        }
    }
    if (frames_readable)
        measurement.alone = static_cast<long long>(frames.size()) * 4;
    return measurement;
}

struct Subject {
    std::string title;
    std::vector<std::string> argv;
    std::string ready;  // the output line that says the first chapter (or paint) is on screen
    fs::path home;
    std::vector<Measurement> measurements;
};

using Child = bench::Spawned;

Child start(Subject& subject) {
    for (auto [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"},
                                    {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_CONFIG_HOME", "config"}})
        setenv(variable, (subject.home / folder).c_str(), 1);
    return bench::spawn_with_output(subject.argv);
}

// Reads the child's output until its ready line; false when it ended or the limit passed.
bool wait_ready(Child const& child, std::string const& ready, Clock::time_point limit) {
    std::string output;
    while (child.pid > 0 && output.find(ready) == std::string::npos) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
        pollfd wait{child.output, POLLIN, 0};
        char buffer[4096];
        ssize_t got = 0;
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0 ||
            (got = read(child.output, buffer, sizeof buffer)) <= 0)
            return false;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    return child.pid > 0;
}

void stop(Child const& child) {
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    close(child.output);
}

// One round: every subject is started at once and waited for; then, after the same idle
// time, all are measured in the same moment, so that the pages that other programs on the
// machine share at that moment lower every subject's PSS alike. The subjects share the
// engine's libraries with each other too, which lowers each one's PSS alike.
bool run_round(std::vector<Subject*> const& subjects, bool keep) {
    std::vector<Child> children;
    for (auto* subject : subjects)
        children.push_back(start(*subject));
    auto const limit = Clock::now() + start_limit;
    bool all_ready = true;
    for (std::size_t index = 0; index < subjects.size(); ++index) {
        if (!wait_ready(children[index], subjects[index]->ready, limit)) {
            std::fprintf(stderr, "%s: not on screen\n", subjects[index]->title.c_str());
            all_ready = false;
        }
    }
    if (all_ready) {
        std::this_thread::sleep_for(idle_before_memory);
        if (keep)
            for (std::size_t index = 0; index < subjects.size(); ++index)
                subjects[index]->measurements.push_back(measure(children[index].pid));
    }
    for (auto const& child : children)
        stop(child);
    // The engine's helpers end when their program's connection closes: let them go before
    // the next round starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return all_ready;
}

// The median over the subject's rounds, in MiB, of what `pick` takes from a measurement.
template <typename Pick>
double median_mib(Subject const& subject, Pick pick) {
    std::vector<double> values;
    for (auto const& measurement : subject.measurements)
        values.push_back(static_cast<double>(pick(measurement)) / 1024);
    return bench::median(values);
}

long long total(Measurement const& measurement, bool pss, std::string const& role = {},
                int kind = -1) {
    long long sum = 0;
    for (auto const& [name, figures] : measurement.processes) {
        if (!role.empty() && name != role)
            continue;
        for (int index = 0; index < kind_count; ++index)
            if (kind < 0 || kind == index)
                sum += pss ? figures.pss[index] : figures.rss[index];
    }
    return sum;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::string size = "1440x900";
    std::string also;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--size") == 0 && index + 1 < argc)
            size = argv[++index];
        else if (std::strcmp(argv[index], "--also") == 0 && index + 1 < argc)
            also = argv[++index];
        else
            rounds = std::max(1, std::atoi(argv[index]));
    }
    if (!tamsel::bench::ready_to_start_windows())
        return 1;
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("TAMSEL_TEST_COMMANDS", "1", 1);
    unsetenv("TAMSEL_DATA_DIR");
    auto const scratch =
        fs::temp_directory_path() / ("tamsel-memory-bench-" + std::to_string(getpid()));

    std::vector<std::string> sized{BARE_WEB_PAGE, "--size", size};
    if (!tamsel::bench::has_render_node())
        sized.push_back("--no-compositing");
    std::vector<Subject> subjects{
        {"bare page, engine defaults",
         {BARE_WEB_PAGE},
         "tamsel-test: painted bare",
         scratch / "bare",
         {}},
        {"bare page, program's window", sized, "tamsel-test: painted bare", scratch / "sized", {}},
        {"program, later start",
         {TAMSEL_PROGRAM},
         "tamsel-test: step answer-startup_elapsed",
         scratch / "program",
         {}}};
    if (!also.empty()) {
        std::error_code error;
        own_code_folders.push_back(fs::canonical(also, error).parent_path().string() + "/");
        subjects.push_back({also + ", later start",
                            {also},
                            "tamsel-test: step answer-startup_elapsed",
                            scratch / "also",
                            {}});
    }
    Subject const& like = subjects[1];
    std::vector<Subject*> programs;
    for (auto index = 2u; index < subjects.size(); ++index)
        programs.push_back(&subjects[index]);

    std::printf("load average at start: %s\n", load_average().c_str());
    // The profile that the later starts find.
    for (auto* program : programs)
        if (!run_round({program}, false)) {
            std::fprintf(stderr, "%s did not reach its first chapter\n", program->title.c_str());
            return 1;
        }
    std::vector<Subject*> all;
    for (auto& subject : subjects)
        all.push_back(&subject);
    for (int round = 0; round < rounds; ++round) {
        (void)run_round(all, true);
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    }
    fs::remove_all(scratch);
    std::printf("load average at end:   %s\n", load_average().c_str());
    for (auto const& subject : subjects)
        if (subject.measurements.empty()) {
            std::fprintf(stderr, "%s: not measured\n", subject.title.c_str());
            return 1;
        }

    std::printf("\nAll processes, idle %llds after the first paint, MiB (median of %d rounds):\n",
                static_cast<long long>(idle_before_memory.count()), rounds);
    // The three figures of a subject: PSS, RSS and its distinct pages (see `alone`).
    auto const figure = [](Subject const& subject, int which) {
        return median_mib(subject, [which](Measurement const& m) {
            return which == 2 ? m.alone : total(m, which == 0);
        });
    };
    // The distinct pages need the frame numbers, which only root may read.
    bool const alone_read = std::ranges::all_of(subjects, [](Subject const& subject) {
        return std::ranges::all_of(subject.measurements,
                                   [](Measurement const& m) { return m.alone >= 0; });
    });
    auto const alone_cell = [&](double value) {
        char text[16] = "     n/a";
        if (alone_read)
            std::snprintf(text, sizeof text, "%8.*f", value < 10 ? 2 : 1, value);
        return std::string(text);
    };
    std::printf("  %-38s %8s %8s %8s\n", "", "PSS", "RSS", "alone");
    for (auto const& subject : subjects)
        std::printf("  %-38s %8.1f %8.1f %s\n", subject.title.c_str(), figure(subject, 0),
                    figure(subject, 1), alone_cell(figure(subject, 2)).c_str());
    for (auto const* program : programs)
        for (int anchor = 0; anchor < 2; ++anchor)
            std::printf("  %-7s / %-28s %8.2f %8.2f %s\n",
                        program == programs[0] ? "program" : "also", subjects[anchor].title.c_str(),
                        figure(*program, 0) / figure(subjects[anchor], 0),
                        figure(*program, 1) / figure(subjects[anchor], 1),
                        alone_cell(figure(*program, 2) / figure(subjects[anchor], 2)).c_str());

    // Per process and kind: the program, the bare page in its window, and the difference.
    for (auto const* shown : programs) {
        Subject const& program = *shown;
        std::map<std::string, bool> roles;
        for (Subject const* subject : {&program, &like})
            for (auto const& measurement : subject->measurements)
                for (auto const& [role, figures] : measurement.processes)
                    roles[role] = true;
        std::printf(
            "\nPer process and kind, MiB: %s, the bare page in the program's window, what the "
            "program adds\n",
            program.title.c_str());
        std::printf("  %-18s %-20s %18s %18s %18s\n", "process", "kind", "program PSS/RSS",
                    "bare PSS/RSS", "added PSS/RSS");
        for (auto const& [role, seen] : roles) {
            for (int kind = -1; kind < kind_count; ++kind) {
                auto const pss = [&](Subject const& subject) {
                    return median_mib(subject,
                                      [&](auto const& m) { return total(m, true, role, kind); });
                };
                auto const rss = [&](Subject const& subject) {
                    return median_mib(subject,
                                      [&](auto const& m) { return total(m, false, role, kind); });
                };
                if (kind >= 0 && rss(program) < 0.05 && rss(like) < 0.05)
                    continue;
                std::printf("  %-18s %-20s %8.1f /%8.1f %8.1f /%8.1f %+8.1f /%+8.1f\n",
                            kind < 0 ? role.c_str() : "", kind < 0 ? "all" : kind_names[kind],
                            pss(program), rss(program), pss(like), rss(like),
                            pss(program) - pss(like), rss(program) - rss(like));
            }
        }
    }
    return 0;
}
