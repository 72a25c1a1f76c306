#pragma once

#include "app/managed_settings.h"
#include "catalogue/app_entry.h"
#include "catalogue/installed.h"
#include "install/deferred_updates.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The station as the window finds it: its source and install folder (the user's settings, then
// discovery, with what the administrator fixes), the source's apps, and what is installed.
namespace morvane::poste {

namespace fs = std::filesystem;

inline constexpr int exit_done = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_source_unreadable = 3;
inline constexpr int exit_deferred = 4; // something was deferred (an open app), nothing failed

// What the command line asks instead of the settings.
struct StationChoice {
    std::optional<std::string> source; // "en-ligne" or a folder
    std::optional<fs::path> install_dir;
    // Only what the Mac holds (settings, installed apps): the source is not read.
    bool local_only = false;
};

struct Station {
    // Whose run reads it: the user's own, or the superuser's for the whole Mac.
    RunScope scope;
    bool online = false;
    std::optional<fs::path> source_dir;
    fs::path install_dir;
    std::vector<AppEntry> apps;
    InstalledMap installed;
    ManagedSettings managed; // pins, exclusions, the report's folder
    // The updates put off because their app was open, as the tool's record keeps them.
    PendingUpdates pending;
};

// A station read, or why it could not be: `status` is exit_usage for a choice the administrator
// forbids, exit_source_unreadable for a source that cannot be read (unreachable, unauthentic,
// expired; an expired catalogue still gives its list) or an administrator's file that cannot be
// used. A source that cannot be read still gives the installed apps (`source_read` false).
struct StationRead {
    std::optional<Station> station;
    int status = exit_done;
    std::string text;
    bool source_read = true;
};

StationRead read_station(const StationChoice& choice, const RunScope& scope);

// "en-ligne", or the source folder.
std::string source_text(const Station& station);

// The version the administrator pins the app at, when the source offers a newer one: the
// station keeps to the pin (today's catalogues offer one version an app, so a pinned app that
// is not installed at its pin cannot be installed).
std::optional<std::string> pin_holding_back(const Station& station, const AppEntry& entry);

bool is_excluded(const Station& station, const std::string& bundle_id);

enum class AppState { UpToDate, UpdateAvailable, NotInstalled, InstalledElsewhere };
AppState app_state(const Station& station, const AppEntry& entry);
// "à jour", "mise à jour disponible", "non installée", "installée ailleurs".
const char* state_text(AppState state);
// For scripts: "a_jour", "mise_a_jour", "non_installee", "ailleurs".
const char* state_code(AppState state);

// The app a command line names: its bundle identifier, or its name with accents and case
// ignored. Nothing found, or several: `candidates` lists what it could have meant.
struct AppMatch {
    const AppEntry* entry = nullptr;
    bool ambiguous = false; // several apps bear that name
    std::vector<const AppEntry*> candidates;
};
AppMatch find_app(const std::vector<AppEntry>& apps, const std::string& query);

} // namespace morvane::poste
