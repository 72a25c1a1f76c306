#pragma once

#include "app/window/app_state.h"
#include "ui/window_state.h"

#include <vector>

namespace morvane::ui {

// The grid of app cards for the visible entries, drawn inside the central scroll area.
void draw_app_grid(App& app, WindowState& window, const std::vector<AppEntry>& visible);

// After the central panel: closes the "…" menu when its card was not drawn this frame.
void settle_card_menu(OpenCardMenu& open_menu);

} // namespace morvane::ui
