#pragma once

#include "app/tasks.h"
#include "base/cancellation.h"
#include "base/shared.h"
#include "catalogue/app_entry.h"
#include "catalogue/installed.h"
#include "install/install_pipeline.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

// Everything an install task is given, as copies: the window may change meanwhile.
struct InstallJob {
    AppEntry entry;
    fs::path install_dir;
    std::optional<fs::path> installed_path;
    Shared<TaskMap> tasks;
    RepaintRequest repaint;
    // The suite's installed bundles: contents a new version may share with them.
    std::vector<fs::path> station_bundles;
    // The user's "Annuler" while the app downloads: the download ends at once, the work folder
    // goes, verified parts and contents stay for the next try, and the task is forgotten.
    Cancellation cancel;
    // The window's relaunch and quitting of the open app, the station tool's deferral and kept
    // copy.
    InstallOptions options;
    // The installed copy's version: an older one replaces it only for a reason signed.
    std::optional<std::string> installed_version;
    // Fetched ahead for an open app: the new copy is made in the cache and waits there (the
    // task ends deferred, saying so); a later install of that version takes it from there.
    bool ahead = false;
};

// The install of an app of the list, as the window and the station tool start it: into its
// installed copy's place when there is one, with the station's installed apps as the contents a
// new version may share. The starters set what is theirs (repaint, cancel, the open-app rule).
InstallJob install_job_for(const AppEntry& entry, const InstalledMap& installed,
                           const fs::path& install_dir, const Shared<TaskMap>& tasks);

// The label an install task starts with: an online app is downloaded first; a folder app is
// updated when a copy is installed, else installed.
std::string_view install_start_label(bool online, bool installed);

// The task body: gets the bundle on disk, installs it, and leaves Done, Failed, or Deferred
// (the app is open and the rule leaves it so, or its update was fetched ahead). The copy fetched
// ahead for the version, when there is one, is installed instead of anything downloaded.
void install_task(InstallJob job);

// What an update fetched ahead says: "2.3 prête : installée à sa fermeture."
std::string fetched_ahead_text(const std::string& version);

// "{name} {version} installée ({folder})".
std::string installed_text(const std::string& name, const std::string& version,
                           const fs::path& destination);

} // namespace morvane
