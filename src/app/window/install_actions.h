#pragma once

#include "app/window/app_state.h"

#include <filesystem>
#include <string>
#include <vector>

// What the window's clicks do to the installed apps: tasks started, the Trash asked.
namespace morvane {

// Install, update and reinstall of one app: starts a task unless one runs for this app.
void start_install(App& app, const AppEntry& entry);

// "Annuler" on a downloading card: its download ends, and the card shows what it showed before.
void cancel_download(App& app, const std::string& bundle_id);

// Moves a stray installed app into the folder the launcher installs it in, unless a task runs
// for this app.
void start_tidy(App& app, const AppEntry& entry, const std::filesystem::path& installed_path);

// The user confirmed the uninstall of the app installed at `installed_path`, shown as `name`:
// the bundle goes to the Trash, the status line says how it went, the confirmation closes and
// the installed apps are scanned again.
void confirm_uninstall(App& app, const std::filesystem::path& installed_path,
                       const std::string& name);

// "Tout mettre à jour": one install task per updatable app, in parallel; the launcher's own
// update is held back until the others have ended.
void start_update_all(App& app);

// "Tout installer": the apps of the list not installed and without a task under way; one
// install task each, in parallel.
std::vector<AppEntry> entries_to_install_all(const App& app);
void start_install_all(App& app);

// Whether the window may start the app's update now: the user's to install, an update offered,
// no task of the app under way.
bool can_update_now(const App& app, const AppEntry& entry);

// "Mettre à jour" and "Tout mettre à jour" as clicked: an update that would quit open apps first
// asks (`App::pending_update`); the others start at once.
void request_update(App& app, const AppEntry& entry);
void request_update_all(App& app);

// The user's answer to that question: the updates start, or nothing happens.
void confirm_pending_update(App& app);
void cancel_pending_update(App& app);
// "À sa fermeture": the open apps of the question update once they close; the others of
// "Tout mettre à jour" start at once.
void defer_pending_update(App& app);

// Every frame: the apps waiting to close that the last look for open apps no longer saw open
// start their update (or are forgotten, with no update left to make).
void update_apps_now_closed(App& app);

// Every frame: starts the launcher's held-back update once the apps it waits for have no task
// under way, if the launcher still has an update by then.
void continue_update_all(App& app);

// Every frame, with the tasks the frame saw end: once every app of "Tout installer" or "Tout
// mettre à jour" has ended, says on the status line how many went through and which failed, and
// why.
void conclude_batch(App& app, const std::vector<FinishedTask>& finished);

} // namespace morvane
