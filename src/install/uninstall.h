#pragma once

#include "app/run_scope.h"

#include <filesystem>
#include <string>

namespace morvane {

// What became of an uninstall, for the status line.
struct UninstallOutcome {
    bool ok = false;
    std::string text;
};

// The user confirmed the uninstall of the app installed at `installed_path`, shown as `name`:
// the bundle goes to the Trash. "{name} est dans la Corbeille.", or "{name} : {why not}"; nothing
// happens while another task works on the app.
UninstallOutcome uninstall_app(const std::filesystem::path& installed_path, const std::string& name,
                               const std::string& bundle_id, const RunScope& scope);

} // namespace morvane
