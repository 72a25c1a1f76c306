#pragma once

#include "app/window/app_state.h"
#include "ui/native/gl_renderer.h"
#include "ui/native/glfw_window.h"

#include <string>

namespace morvane::ui {

// Runs the launcher's frames in the window until the user closes it. A frame comes on input, on
// a task's repaint request, or when the last one asked for the next.
void run_window(App& app, GlfwWindow& window, GlRenderer& renderer);

// Hands the window a press of the control `key` (its drawn label), as a screen reader does:
// taken by the next frames as a click, from any thread.
void post_press(const std::string& key);

} // namespace morvane::ui
