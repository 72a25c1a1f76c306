#pragma once

#include "app/window/app_state.h"

namespace morvane {

// Which installed apps are open, looked for away from the UI thread: listing every process and
// matching its program's path against each installed bundle costs more than a frame may.
// Starts a look at the installed apps as they are now, unless one is under way; the frame that
// follows its end takes what it found.
void look_for_open_apps(App& app);

// The timer's installed scan, with the look for open apps, away from the UI thread: the readings
// kept by the last scans go with it and come back with its answer. Nothing starts while a look
// is under way: false then, and the timer tries again at the next frame.
bool look_at_installed_apps(App& app);

// The last look's answer into `app.open_apps` (and a background scan's into `app.installed`,
// unless a scan on the UI thread came after it began), once it has one; true when it did.
bool take_open_apps(App& app);

// Before a scan on the UI thread: the readings are back from a scan of the background (waiting a
// few milliseconds for it when one is under way).
void wait_for_installed_look(App& app);

// Waits for any look under way to end (a few milliseconds), and takes its answer.
void wait_for_looks(App& app);

} // namespace morvane
