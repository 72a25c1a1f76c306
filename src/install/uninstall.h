#pragma once

#include "app/app_state.h"

#include <filesystem>
#include <string>

namespace morvane {

// The user confirmed the uninstall of the app installed at `installed_path`, shown as `name`:
// the bundle goes to the Trash, the status line says how it went, the confirmation closes and
// the installed apps are scanned again.
void confirm_uninstall(App& app, const std::filesystem::path& installed_path,
                       const std::string& name);

} // namespace morvane
