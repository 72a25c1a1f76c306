#pragma once

#include "app/window/app_state.h"

#include <filesystem>

// What the window's clicks and timers do to the app list, the installed apps and the icons.
namespace morvane {

namespace fs = std::filesystem;

// Rebuilds the app list from the current source, rescans what is installed and starts icon
// work for the apps that have no icon yet. Never fails: what cannot be read is left out.
void refresh_entries(App& app, Clock::time_point now = Clock::now());

// Why the source folder cannot be read, and where it was looked for; nothing when it can.
std::optional<std::string> source_folder_problem(const fs::path& folder);

// Looks again at what is installed (every few seconds, and after each change).
void rescan_installed_apps(App& app);

// The user's changes of source, each saved for the next start and applied at once; a setting the
// administrator fixed is not changed.
void change_source_to_folder(App& app, const fs::path& folder);
void change_source_to_online(App& app);

// A new install folder: saved for the next start, and what is installed is looked at again.
void change_install_folder(App& app, const fs::path& folder);

// "Actualiser": a new look at the server and the volumes, and icons read again.
void refresh_everything(App& app);

// Starts one detached extraction for the apps of the list that have no icon yet, if any.
void start_icon_extraction(App& app);

} // namespace morvane
