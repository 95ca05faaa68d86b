// What the benches of this folder need to start the program or the bare page as a child and
// to find the engine's helper processes it started in turn.
#pragma once

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace tamsel::bench {

struct Spawned {
    pid_t pid = -1;
    int output = -1;  // the reading end of the child's standard output
};

// Starts argv[0] with the current environment, its standard output on a pipe and its errors
// dropped. A pid of -1 when it could not start.
inline Spawned spawn_with_output(std::vector<std::string> argv) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    Spawned child;
    int const failed =
        posix_spawn(&child.pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (failed != 0) {
        close(pipe_ends[0]);
        return {};
    }
    child.output = pipe_ends[0];
    return child;
}

// The process and all its descendants, the process first.
inline std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        auto const name = entry->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream stat(entry->path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // "pid (name) state parent ...": the name may hold spaces and parentheses.
        auto const close_paren = text.rfind(')');
        char state;
        pid_t parent;
        if (close_paren != std::string::npos &&
            std::sscanf(text.c_str() + close_paren + 1, " %c %d", &state, &parent) == 2)
            children.emplace(parent, std::stoi(name));
    }
    std::vector<pid_t> tree{root};
    for (std::size_t index = 0; index < tree.size(); ++index) {
        auto [first, last] = children.equal_range(tree[index]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

// Whether the machine has a GPU render node: without one the program draws without the
// engine's compositing, and a bare page compared with it is told to do the same.
inline bool has_render_node() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().native().starts_with("renderD"))
            return true;
    return false;
}

// The benches start windows: without a display they say so and stop. A child that ends
// early must not end the bench through its pipe either.
inline bool ready_to_start_windows() {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display: run under xvfb-run -a\n");
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    auto const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace tamsel::bench
