#include "app/state/store.h"

namespace tamsel {

namespace {

bool saving_enabled(SettingsStore& settings) {
    // Fixed at start-up and read once, before the store is shared.
    return MUST(settings.state().with_lock(
        [](StoredSettings const& stored) { return stored.saving_enabled; }));
}

}  // namespace

Store::Store(std::unique_ptr<SettingsStore> settings)
    : m_settings(std::move(settings)), m_saving(saving_enabled(*m_settings)) {}

}  // namespace tamsel
