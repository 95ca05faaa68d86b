#pragma once

#include "app/commands/worker_pool.h"
#include "app/shell/command.h"
#include "app/state/app.h"

namespace tamsel::commands {

// The program's receiver of every page call. A name of the command table runs at once on
// the main thread, or as a task on a worker pool whose answer is posted back to the main
// thread; any other name is handed back to the shell, which answers that it was not found.
// The application must outlive the dispatcher, and the shell's event loop must keep running
// until the pools are gone, since tasks post their answers to it.
class CommandDispatcher final : public shell::Dispatcher {
  public:
    explicit CommandDispatcher(App& app) : m_app(app) {}

    bool dispatch(shell::CommandRequest& request) override;

  private:
    App& m_app;
    WorkerPools m_pools;
};

}  // namespace tamsel::commands
