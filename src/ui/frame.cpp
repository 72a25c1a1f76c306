#include "ui/frame.h"

#include "ui/fonts.h"
#include "ui/keyboard.h"

#include <imgui/imgui.h>

namespace morvane::ui {

std::chrono::milliseconds run_frame(App& app, WindowState& window, FrameRenderer& renderer,
                                    float pixels_per_point, const FrameInput& input) {
    // New texts may hold characters the fonts were not built with, and the window may have
    // moved to a screen of another density.
    if (refresh_fonts(pixels_per_point)) {
        renderer.upload_fonts();
    }
    renderer.begin_frame();
    prepare_keyboard_navigation(app, window);
    ImGui::NewFrame();
    const std::chrono::milliseconds next = update_frame(app, window, input);
    ImGui::Render();
    renderer.show(*ImGui::GetDrawData());
    return next;
}

} // namespace morvane::ui
