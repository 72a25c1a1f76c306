#pragma once

#include "app/app_state.h"

namespace morvane::ui {

// "Tout mettre à jour": one install task per updatable app, in parallel; the launcher's own
// update is held back until the others have ended.
void start_update_all(App& app);

// Every frame: starts the launcher's held-back update once the apps it waits for have no task
// under way, if the launcher still has an update by then.
void continue_update_all(App& app);

} // namespace morvane::ui
