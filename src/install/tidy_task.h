#pragma once

#include "app/app_state.h"
#include "app/tasks.h"
#include "base/shared.h"
#include "catalogue/app_entry.h"

#include <filesystem>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

struct TidyJob {
    fs::path current_path;
    std::string name;
    std::string bundle_id;
    std::string executable;
    fs::path install_dir;
    Shared<TaskMap> tasks;
    RepaintRequest repaint;
};

// Moves a stray installed app into the folder the launcher installs it in, unless a task runs
// for this app.
void start_tidy(App& app, const AppEntry& entry, const fs::path& installed_path);

void tidy_task(TidyJob job);

} // namespace morvane
