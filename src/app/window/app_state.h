#pragma once

#include "app/managed_settings.h"
#include "app/tasks.h"
#include "base/cancellation.h"
#include "base/shared.h"
#include "catalogue/app_entry.h"
#include "catalogue/bundle_readings.h"
#include "catalogue/icon_map.h"
#include "catalogue/installed.h"
#include "catalogue/source_list_memory.h"
#include "enligne/online_catalogue.h"
#include "install/requests.h"
#include "install/running_apps.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// Which apps the central list shows.
struct ListFilter {
    enum class Kind { All, Category, Installed, NotInstalled, Updates };
    Kind kind = Kind::All;
    std::string category; // for Category only

    static ListFilter of_category(std::string name) { return {Kind::Category, std::move(name)}; }
    bool operator==(const ListFilter&) const = default;
};

// The bottom status line: green when ok, red otherwise.
// The installed scan as the timer starts it, away from the UI thread: what it found and the
// readings it kept, and the generation of the installed apps it began from (a scan made on the UI
// thread meanwhile makes it stale, and its answer is dropped).
struct InstalledScanDone {
    InstalledMap installed;
    BundleReadings readings;
    InstalledScanMemory memory;
    std::uint64_t generation = 0;
};

// The look for open apps (and, on the timer, the installed scan with it) that runs away from the
// UI thread: whether one is under way, and what the last one found (the bundle identifiers of
// the open apps) until a frame takes it.
struct OpenAppsLook {
    bool under_way = false;
    std::optional<std::unordered_set<std::string>> found;
    // With `found`: every copy of an app that runs, wherever it lies, by its identifier.
    RunningBundles running;
    std::optional<InstalledScanDone> scan;
};

struct StatusLine {
    bool ok = true;
    std::string text;
};

// An icon uploaded to the GPU.
struct IconTexture {
    std::uintptr_t id = 0;
    int width = 0;
    int height = 0;
};

// Makes GPU textures of decoded icons (RGBA, 8 bits a channel) and frees them; the window fills
// it in, tests use a stand-in.
struct TextureStore {
    std::function<IconTexture(const unsigned char* rgba, int width, int height)> upload;
    std::function<void(const IconTexture&)> release;
};

using Clock = std::chrono::steady_clock;

// Everything the launcher knows. The UI thread owns it; background threads only hold the three
// shared values, each behind its own lock.
struct App {
    std::vector<AppEntry> apps;
    std::vector<fs::path> sources;
    ListFilter filter;
    std::string search;
    fs::path install_dir;
    std::optional<fs::path> source_dir;
    // The source folder cannot be read (a volume gone): why, and where it was looked for. The
    // list then shows the installed apps.
    std::optional<std::string> source_problem;
    bool online = false;
    // Whether a source was ever chosen (see StartupSettings); the choosers are offered until then.
    bool source_chosen = true;
    // What the administrator fixes for every user: shown, never changed.
    ManagedSettings managed;
    // The revision of the online catalogue the list was last read from.
    std::uint64_t listed_catalogue_revision = 0;
    std::optional<std::string> pending_uninstall; // bundle identifier
    // An install or an update that would quit open apps, waiting for the user's answer.
    struct PendingUpdate {
        // The open apps it would quit, each said with where it runs when that is not its
        // installed copy ("Chutiers (depuis /Volumes/NEXIS/Morvane Tools)").
        std::vector<std::string> open_names;
        // One app's; none: "Tout mettre à jour", or "Tout installer".
        std::optional<std::string> bundle_id;
        bool install = false; // an install (the app is not installed here), or "Tout installer"
        // The apps it would quit (bundle identifiers): only those the question named are.
        std::vector<std::string> quit;
    };
    std::optional<PendingUpdate> pending_update;
    // The open apps whose update waits for them to close ("À sa fermeture"), bundle
    // identifiers; forgotten when the launcher quits.
    std::unordered_set<std::string> update_when_closed;
    // The "Annuler" of the last install started from the window for each app (bundle
    // identifier → its request): the next start replaces it, and a request to an ended task
    // changes nothing.
    std::unordered_map<std::string, Cancellation> cancellations;
    // On a station whose apps the administrator installs: what this user asked the agent for
    // (bundle identifier → the action, the request's identity and when, in Unix seconds), and
    // the agent's answers to those requests.
    struct AskedOfAdministrator {
        RequestedAction action = RequestedAction::Install;
        std::string request_id;
        std::int64_t asked_at = 0;
    };
    std::unordered_map<std::string, AskedOfAdministrator> asked;
    RequestOutcomes answers;
    // The updates the agent put off because their app was open (the agent's record), and the
    // deadline notices this user answered "Plus tard" to (bundle identifier → the notice's end).
    PendingUpdates agent_pending;
    std::unordered_map<std::string, std::int64_t> notices_answered;
    // The installed apps whose program runs (bundle identifiers), as the last scan saw them, and
    // every copy of an app of this user's that runs (wherever it lies: the copy on a shared
    // volume too), which asking the app to quit would end.
    std::unordered_set<std::string> open_apps;
    RunningBundles running_bundles;
    Shared<OpenAppsLook> open_apps_look;
    std::optional<StatusLine> status;
    // The failed tasks the bottom line has said (bundle identifiers): each failure once.
    std::unordered_set<std::string> failures_said;
    // The number of updates the Dock badge (or the window's title) says, once said.
    std::optional<std::size_t> badge_updates;
    Clock::time_point last_refresh = Clock::now();
    Clock::time_point last_installed_scan = Clock::now();
    InstalledMap installed;
    Shared<OnlineCatalogue> online_catalogue;
    Shared<TaskMap> tasks;
    Shared<IconMap> icon_paths;
    std::unordered_map<std::string, IconTexture> icon_textures;
    bool dev_folder_present = false;
    // After "Tout mettre à jour" with the launcher among the updates: the apps of that click
    // (bundle identifiers) whose tasks must end before the launcher's own update starts.
    std::optional<std::vector<std::string>> launcher_update_waits_for;
    // "Tout installer" or "Tout mettre à jour" under way: the apps it started (bundle identifier
    // and name), summed up on the status line once every one has ended, and how each ended as
    // the frames saw it (a Done task leaves the task map in the frame that sees it end).
    struct BatchRun {
        bool updates = false;
        std::vector<std::pair<std::string, std::string>> apps;
        std::unordered_map<std::string, TaskMessage> ended;
    };
    std::optional<BatchRun> batch;

    // What the periodic scans read last time, so that they read again only what changed: the
    // source folder's bundles (refresh) and the installed ones (installed scan).
    BundleReadings source_readings;
    BundleReadings installed_readings;
    // What they made of it: the list the last refresh built from the source folder, and what
    // the last installed scan found.
    SourceListMemory source_list;
    InstalledScanMemory installed_memory;
    // Counts the scans of the installed apps made on the UI thread (and what else sets
    // `installed`): a scan of the background begun before one of them is stale.
    std::uint64_t installed_generation = 0;
    // Set while the readings are away with a scan of the background.
    bool installed_scan_away = false;
    // Set while an icon extraction runs: a refresh then starts no other one, so that tasks
    // stuck on a stalled server do not pile up.
    Shared<bool> icon_extraction_running{false};

    // Wakes the frame loop from any thread; set by the window.
    RepaintRequest repaint;
    TextureStore textures;
};

// Frees every icon texture and empties the map.
void clear_icon_textures(App& app);

} // namespace morvane
