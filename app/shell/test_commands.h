#pragma once

#include <thread>
#include <vector>

#include "app/shell/command.h"

namespace tamsel::shell {

class Shell;

// A few commands for the end-to-end tests and the start-up benchmark of the shell, kept
// apart from the program's command table. The program registers them only when the test
// harness sets TAMSEL_TEST_COMMANDS, and asks them only for the names its own table does not
// know (the table answers startup_elapsed itself).
//
//   test_echo {value}              answers value
//   test_fail {message}            rejects with message
//   test_emit {event, payload, target?}  emits the event from the native side
//   test_channel {channel, count}  sends {index} count times from a worker, then answers count
//   test_pick {}                   answers the file chooser's paths, waited for on a worker
//
// Each answered call is written to standard output as "tamsel-test: answered <name>", which
// the benchmark waits for.
class TestCommands final : public Dispatcher {
  public:
    explicit TestCommands(Shell& shell) : m_shell(shell) {}
    // Joins the threads of the calls still running; they end once the shell's loop has
    // ended, since whatever they wait for is then answered or dropped.
    ~TestCommands() = default;
    bool dispatch(CommandRequest& request) override;

  private:
    Shell& m_shell;
    std::vector<std::jthread> m_threads;  // main thread only
};

}  // namespace tamsel::shell
