#pragma once

#include "app/app_state.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// A source folder's own catalogue.json larger than this is not read (a suite's takes a few
// kilobytes).
inline constexpr std::uint64_t max_source_catalogue_size = 4 * 1024 * 1024;

// The existing "Morvane Tools" folders: the developer's, then one at the top of each volume.
std::vector<fs::path> discover_sources();

// Rebuilds the app list from the current source, rescans what is installed and starts icon
// work for the apps that have no icon yet. Never fails: what cannot be read is left out.
void refresh_entries(App& app, Clock::time_point now = Clock::now());

// Looks again at what is installed (every few seconds, and after each change).
void rescan_installed_apps(App& app);

// The user's changes of source, each saved for the next start and applied at once.
void change_source_to_folder(App& app, const fs::path& folder);
void change_source_to_online(App& app);

// A new install folder: saved for the next start, and what is installed is looked at again.
void change_install_folder(App& app, const fs::path& folder);

// "Actualiser": a new look at the server and the volumes, and icons read again.
void refresh_everything(App& app);

} // namespace morvane
