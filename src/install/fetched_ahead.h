#pragma once

#include "app/run_scope.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>

// The update of an open app, fetched ahead: downloaded and checked (or copied from the source
// folder) while the app is open, and waiting in the cache, ready, so that putting it in place
// once the app closes needs no network and takes the time of a local copy. One copy per app:
// a newer one replaces it, and it goes once applied.
namespace morvane {

namespace fs = std::filesystem;

// "en attente" of the cache of whose run it is: the system's or the user's.
fs::path fetched_ahead_dir(const RunScope& scope);

// Where the app's copy waits ("en attente/<bundle id>/<Name>.app"), its folder made ready and
// its maker's alone (the system's where nobody else can change it); a failure text when it
// cannot be.
Result<fs::path> prepare_fetched_ahead(const std::string& bundle_id, const std::string& name,
                                       const RunScope& scope);

// The copy waiting for that version of the app, when there is one and it is that app at that
// version.
std::optional<fs::path> fetched_ahead_copy(const std::string& bundle_id, const std::string& name,
                                           const std::string& version, const RunScope& scope);

// Removes what waits for the app.
void drop_fetched_ahead(const std::string& bundle_id, const RunScope& scope);

} // namespace morvane
