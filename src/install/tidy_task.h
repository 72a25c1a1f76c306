#pragma once

#include "app/run_scope.h"
#include "app/tasks.h"
#include "base/result.h"
#include "base/shared.h"

#include <filesystem>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// Everything a tidy task is given, as copies.
struct TidyJob {
    fs::path current_path;
    std::string name;
    std::string bundle_id;
    std::string executable;
    fs::path install_dir;
    Shared<TaskMap> tasks;
    RepaintRequest repaint;
    // Whose run it is: whose open copy counts, how the app's folder is opened.
    RunScope scope;
};

// The task body: moves a stray installed app into the folder the launcher installs it in, and
// leaves Done or Failed.
void tidy_task(TidyJob job);

// The same move, the app's lock held: where it now lies, or why not (with what to do). In the
// superuser's worker the privileged part makes it.
Result<fs::path> tidy_app(const TidyJob& job);

} // namespace morvane
