#pragma once

#include "app/window/app_state.h"
#include "app/window/frame_loop.h"
#include "platform/accessibility.h"
#include "ui/frame.h"
#include "ui/widgets.h"
#include "ui/window_state.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Frames without a window: a toolkit context with its fonts built and no renderer, for the
// tests and benchmarks that drive the launcher's frames with simulated input.
namespace morvane::ui {

class HeadlessWindow {
  public:
    explicit HeadlessWindow(float width = 1240, float height = 820);
    ~HeadlessWindow();
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // Runs one frame of the launcher; the controls it draws are recorded.
    std::chrono::milliseconds frame(App& app, FrameInput input = {});

    // The control drawn last frame under this label, if any.
    std::optional<RecordedWidget> find(const std::string& label) const;

    // The control that had the keyboard's focus last frame, if any.
    std::optional<std::string> focused() const;

    // Presses and releases the mouse over the control (three frames); false when not found.
    bool click(App& app, const std::string& label, FrameInput input = {});

    // Rests the pointer on the control (two frames, so that a tooltip shows); false when not
    // found. The pointer stays there until `move_pointer_away`.
    bool hover(App& app, const std::string& label, FrameInput input = {});
    void move_pointer_away();

    // A screen reader's press on the node of this key, taken by the next frames as the window
    // takes one; and the tree a screen reader reads now.
    void press(const std::string& key, int frames = 10);
    platform::AccessibleNode accessibility_tree(const App& app) const;

    // Holds the Option key (alt) during the next frames, or releases it.
    void hold_option(bool held);

    // Presses a key (numbered as the window shell does: 'F', escape_key) during the next frame
    // only, with Ctrl held when `command`.
    void press_key(int key, bool command = false);
    static constexpr int escape_key = 256;
    static constexpr int enter_key = 257;
    static constexpr int right_key = 262;
    static constexpr int left_key = 263;
    static constexpr int down_key = 264;
    static constexpr int up_key = 265;
    static constexpr int space_key = 32;

  private:
    void set_mouse(ImVec2 position, bool down);
    // Runs frames until the layout settles; the centre of the control, if drawn.
    std::optional<ImVec2> settled_centre(App& app, const std::string& label, FrameInput input);
    // Makes the font atlas's pixels as a renderer would when it uploads them, and draws nothing.
    class NoRenderer : public FrameRenderer {
      public:
        void upload_fonts() override;
        void begin_frame() override {}
        void show(const ImDrawData&) override {}
    };

    struct ImGuiContext* context_;
    WindowState state_;
    NoRenderer renderer_;
    std::vector<int> pressed_;
};

} // namespace morvane::ui
