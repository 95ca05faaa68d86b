#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/commands/dispatcher.h"
#include "app/shell/fake_shell.h"
#include "app/state/app.h"
#include "app/state/setup.h"
#include "base/json.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

// One desktop program per test, on the fake shell, with every folder it uses in a fresh
// scratch folder: the roaming and local folders, the data folder of TAMSEL_DATA_DIR, the
// Downloads folder and the resource folder beside the program.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the hidden main window as the shell does and runs the setup step.
    Result<void> start(SetupOptions options = {});
    // A call of the page in window `label`, exactly as the page's bridge script sends it,
    // waited for until it is answered (tasks answer through the main thread's queue).
    shell::FakeShell::PageAnswer call(std::string_view name,
                                      json::Value arguments = json::Value::object(),
                                      std::string const& label = "main");
    // The same with a byte payload in place of the argument object.
    shell::FakeShell::PageAnswer call_with_bytes(std::string_view name, std::string_view bytes);
    // The answer of a call that is expected to succeed, parsed.
    json::Value value_of(std::string_view name, json::Value arguments = json::Value::object(),
                         std::string const& label = "main");

    fs::path data_folder() const { return m_root / "data"; }
    fs::path settings_file() const {
        return m_root / "roaming" / "OrvelleTamsel" / "settings.json";
    }
    fs::path downloads_folder() const { return m_root / "downloads"; }
    std::string read_text(fs::path const& file) const;

    fs::path m_root;
    shell::FakeShell m_shell;
    std::unique_ptr<App> m_app;
    std::unique_ptr<commands::CommandDispatcher> m_dispatcher;

  private:
    shell::FakeShell::PageAnswer wait_for(std::shared_ptr<shell::FakeShell::PageAnswer> answer);
};

}  // namespace tamsel::testing
