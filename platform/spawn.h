#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamsel::platform {

// Texts in the form exec takes them: pointers to each, then a null pointer. The texts are
// owned here, so the pointers stay valid as long as this value lives.
class TextVector {
  public:
    explicit TextVector(std::vector<std::string> texts);
    TextVector(TextVector const&) = delete;
    TextVector& operator=(TextVector const&) = delete;

    char* const* data() const { return m_pointers.data(); }

  private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

// A program's argument vector: its own path first, then `arguments` as they are.
TextVector argument_vector(std::filesystem::path const& program,
                           std::vector<std::string> const& arguments);

// The attribute and file-action objects of one posix_spawn, owned. The methods return 0 or
// the error number, as posix_spawn itself does.
class SpawnSetup {
  public:
    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;

    // The child starts with an empty signal mask and every signal at its default disposition,
    // and with `flags` besides (POSIX_SPAWN_SETPGROUP, POSIX_SPAWN_SETSID).
    int reset_signals(short flags = 0);

    // Closes every descriptor above standard error in the child: those that were opened
    // without close-on-exec (libraries do) stay ours. Added after the other file actions.
    int close_other_descriptors();

    // Starts the program; glibc reports a failed exec here, through its own close-on-exec
    // pipe, and a failed file action too. `pid` is set only when it started.
    int spawn(pid_t& pid, std::filesystem::path const& program, char* const* argv,
              char* const* envp);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

}  // namespace tamsel::platform
