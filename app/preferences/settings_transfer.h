#pragma once

#include "base/result.h"
#include "engine/preferences/settings_bundle.h"

namespace tamsel {

struct App;

// Gathers a bundle around `settings` from the parts that keep the other choices: the document
// library's options and hidden built-in documents, the notes backup folder, the assistant's
// connection choices and the automatic-update choice. The notes lock is held to the end; the
// assistant's and the updates' locks are taken in turn inside it. Every lock and the library
// connection are released on every path.
Result<Bundle> collect_settings_export(App& app, Settings settings);

// Hands every part of `bundle` but its settings record to the part that owns it, in order,
// and stops at the first failure; what was applied before it stays. No two locks are held
// together.
Result<void> apply_settings_bundle(App& app, Bundle const& bundle);

}  // namespace tamsel
