#pragma once

#include "app/app_state.h"
#include "app/tasks.h"
#include "base/shared.h"
#include "catalogue/app_entry.h"

#include <filesystem>
#include <optional>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// Everything an install task is given, as copies: the window may change meanwhile.
struct InstallJob {
    AppEntry entry;
    fs::path install_dir;
    std::optional<fs::path> installed_path;
    Shared<TaskMap> tasks;
    RepaintRequest repaint;
};

// Install, update and reinstall of one app: starts a task unless one runs for this app.
void start_install(App& app, const AppEntry& entry);

// The task body: gets the bundle on disk, installs it, and leaves Done or Failed.
void install_task(InstallJob job);

// "{name} {version} installée ({folder})".
std::string installed_text(const std::string& name, const std::string& version,
                           const fs::path& destination);

} // namespace morvane
