#pragma once

#include "app/window/app_state.h"

namespace morvane {

// Which installed apps are open, looked for away from the UI thread: listing every process and
// matching its program's path against each installed bundle costs more than a frame may.
// Starts a look at the installed apps as they are now, unless one is under way; the frame that
// follows its end takes what it found.
void look_for_open_apps(App& app);

// The last look's answer into `app.open_apps`, once it has one; true when it did.
bool take_open_apps(App& app);

} // namespace morvane
