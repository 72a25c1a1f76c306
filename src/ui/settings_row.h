#pragma once

#include "app/window/app_state.h"

namespace morvane::ui {

// Where the apps come from (the server or a "Morvane Tools" folder) and where they go.
void draw_settings_row(App& app);

} // namespace morvane::ui
