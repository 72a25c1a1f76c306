#include "ui/frame.h"

#include "ui/fonts.h"
#include "ui/keyboard.h"
#include "ui/widgets.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

namespace morvane::ui {
namespace {

// A press taken this frame is done; one whose control was not drawn waits a few frames more
// (its card comes into view), then goes. A card's control that had the keyboard's focus and
// went (the task it started changed the card) hands it to the card's main control.
void settle_press_and_focus(WindowState& window, std::chrono::milliseconds& next) {
    if (window.press) {
        if (!pending_press() || --window.press_frames <= 0) {
            window.press.reset();
        } else {
            next = std::chrono::milliseconds(0);
        }
    }
    set_press(std::nullopt);
    const std::optional<std::string> now = focused_control();
    if (!now && window.focused && !focused_before_drawn()) {
        const std::size_t mark = window.focused->rfind("##");
        if (mark != std::string::npos) {
            window.focus_card = window.focused->substr(mark + 2);
            next = std::chrono::milliseconds(0);
        }
    }
    window.focused = now;
    window.toolkit_focus_before = ImGui::GetFocusID();
    window.drawn.clear();
    for (const DrawnBox& box : drawn_boxes()) {
        window.drawn.emplace_back(box.label,
                                  platform::AccessibleBox{static_cast<int>(box.min.x),
                                                          static_cast<int>(box.min.y),
                                                          static_cast<int>(box.max.x - box.min.x),
                                                          static_cast<int>(box.max.y - box.min.y)});
    }
}

} // namespace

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
    begin_focus_tracking(window.focused);
    set_press(window.press);
    std::chrono::milliseconds next = update_frame(app, window, input);
    settle_press_and_focus(window, next);
    ImGui::Render();
    renderer.show(*ImGui::GetDrawData());
    return next;
}

} // namespace morvane::ui
