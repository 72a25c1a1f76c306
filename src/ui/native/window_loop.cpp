#include "ui/native/window_loop.h"

#include "platform/accessibility.h"
#include "platform/platform.h"
#include "ui/frame.h"
#include "ui/model/accessibility_tree.h"
#include "ui/window_state.h"

#include <algorithm>
#include <ctime>
#include <imgui/imgui.h>
#include <mutex>

namespace morvane::ui {
namespace {

// A key or button counts for as long as it is held, not just when pressed.
bool input_this_frame() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f || io.MouseWheel != 0.0f ||
        io.InputQueueCharacters.Size > 0 || ImGui::IsAnyItemActive()) {
        return true;
    }
    for (int button = 0; button < IM_ARRAYSIZE(io.MouseDown); ++button) {
        if (io.MouseDown[button] || io.MouseReleased[button]) {
            return true;
        }
    }
    for (bool key : io.KeysDown) {
        if (key) {
            return true;
        }
    }
    return io.KeyAlt || io.KeyCtrl || io.KeySuper || io.KeyShift;
}

// The presses a screen reader asks for, handed from the platform's thread to the window's.
struct PressBox {
    std::mutex lock;
    std::optional<std::string> key;
};

// How many frames a press waits for its control: a card out of view is scrolled in first.
constexpr int press_frames = 10;

PressBox& presses() {
    static PressBox box; // the platform's thread may call after the window's end
    return box;
}

} // namespace

void post_press(const std::string& key) {
    {
        std::lock_guard guard(presses().lock);
        presses().key = key;
    }
    GlfwWindow::wake(); // an idle window would sleep up to a second
}

void run_window(App& app, GlfwWindow& window, GlRenderer& renderer) {
    WindowState state;
    window.on_damage([&renderer] { renderer.forget_shown_frame(); });
    platform::set_accessibility_press_handler(post_press);
    std::chrono::milliseconds next_frame{0};
    int frames_after_input = 0;
    TreeWatch tree_watch;
    while (!window.should_close()) {
        window.wait(next_frame);
        // The window may have moved to a screen of another density.
        const DisplayScale& scale = window.follow_scale();
        window.begin_frame();
        {
            std::lock_guard guard(presses().lock);
            if (presses().key) {
                state.press = std::move(presses().key);
                state.press_frames = press_frames;
                presses().key.reset();
            }
        }
        next_frame = run_frame(app, state, renderer, scale.pixels_per_point,
                               {Clock::now(), platform::system_theme()});
        // The tree goes to the screen readers when it may have changed (and the platform hands
        // it over only when it did).
        const std::uint64_t drawn = renderer.last_drawn();
        const std::int64_t now = std::time(nullptr);
        if (tree_due(tree_watch, drawn, any_task_running(app.tasks), state.press.has_value(),
                     now)) {
            // Asked of the window system only then: on X11 it is a round trip to the server.
            state.screen_box = window.screen_box();
            platform::publish_accessibility_tree(window_tree(app, state, now));
            tree_watch = {drawn, now};
        }
        // Input shows its effect on the next frames: keep drawing briefly after it.
        frames_after_input = input_this_frame() ? 3 : std::max(0, frames_after_input - 1);
        if (frames_after_input > 0) {
            next_frame = std::min(next_frame, std::chrono::milliseconds(16));
        }
    }
    platform::set_accessibility_press_handler({});
    platform::stop_accessibility();
}

} // namespace morvane::ui
