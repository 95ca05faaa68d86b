#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "engine/preferences/settings_store.h"

namespace tamsel {

// The shell's holder of what the windows share: the settings with their file and saver, the
// session value the pages publish, and the panes whose windows closed themselves. Lock
// order: the settings lock before the returned-panes lock; the session lock is never held
// with another one.
class Store {
  public:
    explicit Store(std::unique_ptr<SettingsStore> settings);
    Store(Store const&) = delete;
    Store& operator=(Store const&) = delete;

    SettingsStore& settings() { return *m_settings; }
    // False for the whole run when the settings file could be neither read nor set aside:
    // nothing may write it then.
    bool saving() const { return m_saving; }
    // The session value as last published; null until a page publishes one. Memory only.
    Guarded<json::Value>& session() { return m_session; }
    // Pane ids whose windows closed after saving their notes, waiting to be docked again.
    Guarded<std::vector<std::string>>& returned() { return m_returned; }

  private:
    // Constant after construction.
    std::unique_ptr<SettingsStore> const m_settings;
    bool const m_saving;

    Guarded<json::Value> m_session;
    Guarded<std::vector<std::string>> m_returned;
};

}  // namespace tamsel
