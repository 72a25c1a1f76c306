#pragma once

#include "app/window/app_state.h"
#include "ui/window_state.h"

#include <filesystem>
#include <optional>

namespace morvane::ui {

// The four panels of the main window, drawn each frame in this order: top, bottom, side,
// central. The top panel's height depends on its content; the others fit around it.
void draw_top_panel(App& app, WindowState& window);
void draw_bottom_panel(const std::optional<StatusLine>& status,
                       const std::filesystem::path& install_dir);
void draw_side_panel(App& app, const WindowState& window);
void draw_central_panel(App& app, WindowState& window);

} // namespace morvane::ui
