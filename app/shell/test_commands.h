#pragma once

#include <chrono>

#include "app/shell/command.h"

namespace tamsel::shell {

class Shell;

// A few commands for the end-to-end tests and the start-up benchmark of the shell. The
// program registers them only when the test harness sets TAMSEL_TEST_COMMANDS; they stand in
// for the program's command table until it exists.
//
//   test_echo {value}              answers value
//   test_fail {message}            rejects with message
//   test_emit {event, payload, target?}  emits the event from the native side
//   test_channel {channel, count}  sends {index} count times from a worker, then answers count
//   test_pick {}                   answers the file chooser's paths, waited for on a worker
//   startup_elapsed {}             milliseconds since the process started
//
// Each answered call is written to standard output as "tamsel-test: answered <name>", which
// the benchmark waits for.
class TestCommands final : public Dispatcher {
  public:
    TestCommands(Shell& shell, std::chrono::steady_clock::time_point started)
        : m_shell(shell), m_started(started) {}
    bool dispatch(CommandRequest& request) override;

  private:
    Shell& m_shell;
    std::chrono::steady_clock::time_point const m_started;
};

}  // namespace tamsel::shell
