#pragma once

#include "app/window/app_state.h"
#include "app/window/frame_loop.h"
#include "ui/window_state.h"

#include <chrono>

struct ImDrawData;

// One frame of the launcher, the same for the real window and the tests' headless one: the
// fonts brought up to date, the toolkit's frame, the launcher's frame, its draw data shown.
namespace morvane::ui {

// What puts the frames on the screen: OpenGL in the real window, nothing in the tests.
class FrameRenderer {
  public:
    virtual ~FrameRenderer() = default;
    // The font atlas was built again: its texture must be made anew.
    virtual void upload_fonts() = 0;
    // Before the toolkit's frame begins.
    virtual void begin_frame() = 0;
    // The frame's draw data, once the toolkit has made it.
    virtual void show(const ImDrawData& data) = 0;
};

// Runs one frame once the window shell has given the toolkit this frame's input and size.
// Returns how soon the next frame must come even if nothing happens.
std::chrono::milliseconds run_frame(App& app, WindowState& window, FrameRenderer& renderer,
                                    float pixels_per_point, const FrameInput& input);

} // namespace morvane::ui
