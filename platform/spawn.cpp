/*
 * Wraps posix_spawn and the data it needs. A start builds a null-terminated argv, sets signals and
 * file actions on one SpawnSetup, where a non-zero result is an error number, and then calls
 * spawn, which uses both objects as they stand.
 */
#include "platform/spawn.h"

#include <signal.h>
#include <unistd.h>

namespace tamsel::platform {

TextVector::TextVector(std::vector<std::string> texts) : m_texts(std::move(texts)) {
    m_pointers.reserve(m_texts.size() + 1);
    // Taken only once m_texts is in its final place: moving a short string moves its characters
    // too, and the pointers would dangle, so the type allows neither copy nor move.
    for (auto& text : m_texts)
        m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
}

TextVector argument_vector(std::filesystem::path const& program,
                           std::vector<std::string> const& arguments) {
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(program.string());
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    return TextVector(std::move(texts));
}

SpawnSetup::SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
}

SpawnSetup::~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

int SpawnSetup::reset_signals(short flags) {
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    // Both flags are needed, as posix_spawn ignores the mask and the default set unless their flag
    // is set.
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int error = posix_spawnattr_setflags(&attributes, flags); error != 0)
        return error;
    if (int error = posix_spawnattr_setsigmask(&attributes, &no_signals); error != 0)
        return error;
    return posix_spawnattr_setsigdefault(&attributes, &all_signals);
}

int SpawnSetup::close_other_descriptors() {
    return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

int SpawnSetup::spawn(pid_t& pid, std::filesystem::path const& program, char* const* argv,
                      char* const* envp) {
    pid_t started = -1;
    int const error = ::posix_spawn(&started, program.c_str(), &actions, &attributes, argv, envp);
    if (error == 0)
        pid = started;
    return error;
}

}  // namespace tamsel::platform
