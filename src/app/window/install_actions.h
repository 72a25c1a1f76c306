#pragma once

#include "app/window/app_state.h"

#include <filesystem>
#include <string>
#include <vector>

// What the window's clicks do to the installed apps: tasks started, the Trash asked.
namespace morvane {

// Install, update and reinstall of one app: starts a task unless one runs for this app. Only
// with `quit_allowed` (the user answered the question that named the copies running) is an open
// copy quit; otherwise an installed copy found open is left as it is and its update deferred.
void start_install(App& app, const AppEntry& entry, bool quit_allowed = false);

// "Annuler" on a downloading card: its download ends, and the card shows what it showed before.
void cancel_download(App& app, const std::string& bundle_id);

// The update of an open app fetched ahead into the cache, to go in once it closes; its task
// ends deferred, saying so.
void start_fetch_ahead(App& app, const AppEntry& entry);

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
// no task of the app under way; or its install: not installed, no task under way.
bool can_update_now(const App& app, const AppEntry& entry);
bool can_install_now(const App& app, const AppEntry& entry);

// "Installer", "Réinstaller", "Mettre à jour", "Tout installer" and "Tout mettre à jour" as
// clicked: when a copy of an app runs (wherever it lies: asking the app to quit ends every copy
// of it), the question names it and where it runs first (`App::pending_update`); otherwise the
// tasks start at once, and quit nothing.
void request_install(App& app, const AppEntry& entry);
void request_update(App& app, const AppEntry& entry);
void request_install_all(App& app);
void request_update_all(App& app);

// The user's answer to that question: the tasks start, quitting the copies it named, or nothing
// happens.
void confirm_pending_update(App& app);
void cancel_pending_update(App& app);
// "À sa fermeture": the open apps of the question are installed or updated once they close,
// their updates fetched ahead meanwhile; the others of "Tout installer" or "Tout mettre à jour"
// start at once.
void defer_pending_update(App& app);

// Every frame: the apps waiting to close that the last look for open apps no longer saw run
// (and whose update is not being fetched still) start their install or update — the copy
// fetched ahead goes in — or, on an administered station, are asked of the agent; or are
// forgotten, with nothing left to do.
void update_apps_now_closed(App& app);

// Every frame: starts the launcher's held-back update once the apps it waits for have no task
// under way, if the launcher still has an update by then.
void continue_update_all(App& app);

// Every frame, with the tasks the frame saw end: once every app of "Tout installer" or "Tout
// mettre à jour" has ended, says on the status line how many went through and which failed, and
// why.
void conclude_batch(App& app, const std::vector<FinishedTask>& finished);

} // namespace morvane
