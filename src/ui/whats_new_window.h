#pragma once

#include "app/window/app_state.h"
#include "ui/window_state.h"

namespace morvane::ui {

// Each frame while an app's "Nouveautés…" is open: what its offered version brings, in a small
// window of the questions' style, scrolled when long, closed by "Fermer" or Escape.
void show_whats_new_window(App& app, WindowState& window);

} // namespace morvane::ui
