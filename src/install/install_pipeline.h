#pragma once

#include "base/result.h"
#include "install/open_app_rule.h"
#include "install/staging.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// Puts one bundle in place: in the app's installed place when it has one, else in the folder
// chosen for it; the running copy is quit first and reopened after, the old copy goes to the
// Trash. Returns the destination, or a failure text. When the launcher replaces its own running
// copy it relaunches the new one and ends the process instead of returning.
Result<fs::path> install_bundle(const fs::path& source, const std::string& name,
                                const std::string& bundle_id, const std::string& executable,
                                const std::optional<fs::path>& installed_path,
                                const fs::path& install_setting, const InstallOptions& options = {},
                                const std::string& change = {});

// The bundle copied from a source folder into `ahead` (the cache's, for an open app), checked
// as an install's copy is; nothing is closed, registered or reopened.
Result<fs::path> copy_bundle_ahead(const fs::path& source, const std::string& name,
                                   const std::string& bundle_id, const std::string& executable,
                                   const fs::path& ahead, const std::string& change,
                                   const RunScope& scope);

// What is known of the folders a fresh install may go to.
struct InstallFolderAccess {
    bool applications_writable = false; // /Applications, for the launcher
    bool setting_usable = false; // the install setting is, or can be made, a folder to write in
};

// Makes the new copy at `copy`, a path inside the staging folder (a folder of its own beside the
// destination, held open, where nothing else may be left). A failure text leaves nothing in
// place.
using Stager =
    std::function<Result<StagedBundle>(const StagingFolder& staging, const fs::path& copy)>;

struct InstallRequest {
    std::string name;
    std::string bundle_id;
    std::string executable; // the app's program as known before the copy is made
    std::optional<fs::path> installed_path;
    fs::path install_setting;
    std::string source_text; // where the copy comes from, for the log
    // Whether the running app is asked to quit before the copy is made (a copy from a folder),
    // or only once it is made and judged (a download, whose program its copy names).
    bool close_first = true;
    InstallOptions options;
    // What an open app's deferral says of the work put off.
    DeferredText deferred_text = deferred_update_text;
    // The versions the install goes between ("Chutiers 2.2 → 2.3"), for the log's line.
    std::string change;
    // Fetched ahead for an open app: the copy is made and judged as for an install, and put at
    // this path of the cache (its folder made the caller's alone) instead of the install
    // folder; nothing is closed, registered or reopened, and what was there before goes.
    std::optional<fs::path> ahead;
    // What proves the copy, for the superuser's privileged part when its worker made it: the
    // version's file list as downloaded (its SHA-256 is in the catalogue), and the archive.
    std::optional<fs::path> list_file;
    std::optional<fs::path> archive_file;
    // A copy of a source folder's bundle, which the superuser's privileged part makes itself
    // from that folder: the bundle's path.
    std::optional<fs::path> folder_source;
};

// The road of every install: the destination (as install_bundle), its folder held open, a new
// staging folder there, the copy made by `stage`, judged and cleared of its quarantine, the open
// app dealt with by the rule, the copy put in place (the old one to the Trash), registration, a
// log line, the app reopened. Every step inside the install folder goes through its descriptor.
// An app left open by the rule gives a deferred failure: nothing was changed.
Result<fs::path> install_staged(const Stager& stage, const InstallRequest& request);

// Where a fresh install or a tidy puts an app: the launcher alone in /Applications when it can be
// written, else in the home's Applications; every other app in the install setting when it can
// be used, else in the home's "Applications/Morvane Tools". Decides only: touches nothing.
fs::path install_folder_for(const std::string& bundle_id, const fs::path& install_setting,
                            const InstallFolderAccess& access, const RunScope& scope);

// The folders' access as their permissions tell it, without writing anything: what the window
// names when the pointer rests on "Ranger".
InstallFolderAccess look_at_install_folders(const fs::path& install_setting);

// Makes ready the folder a fresh install or a tidy puts the app in, and returns it: for an app of
// the suite, the setting's folder is created and probed with a file, the home's suite folder is
// created when the setting cannot be used, and the folder chosen gets the suite's icon.
fs::path prepare_install_folder(const std::string& bundle_id, const fs::path& install_setting,
                                const RunScope& scope);

// Whether a probe file can be created in the folder (the probe is removed again).
bool folder_is_writable(const fs::path& folder);

// Gives a folder named "Morvane Tools" the suite's icon, once.
void set_suite_folder_icon(const fs::path& folder);

} // namespace morvane
