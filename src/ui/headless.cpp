/*
 * Runs the launcher's frames without a screen and plays the user's part. Input methods write to
 * ImGui's IO or to the window state, and the next frame picks it up through run_frame. Widgets
 * recorded during that frame are then what find and focused search, so a frame must have run
 * before either can answer. The constructor prepares the context, keys, fonts and recording that
 * these frames rely on.
 */
#include "ui/headless.h"

#include "ui/fonts.h"
#include "ui/model/accessibility_tree.h"

#include <ctime>
#include <imgui/imgui.h>

namespace morvane::ui {

// The font texture as a renderer would upload it, so that a rebuilt atlas is complete.
void HeadlessWindow::NoRenderer::upload_fonts() {
    // The pixels belong to the atlas, so there is nothing to free here.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

HeadlessWindow::HeadlessWindow(float width, float height) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so runs do not influence
    // each other.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    // A fixed step makes ImGui's time advance by frames run, not by the clock: 60 frames are one
    // second.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::StyleColorsDark();
    io.KeyMap[ImGuiKey_Escape] = escape_key;
    io.KeyMap[ImGuiKey_Enter] = enter_key;
    io.KeyMap[ImGuiKey_RightArrow] = right_key;
    io.KeyMap[ImGuiKey_LeftArrow] = left_key;
    io.KeyMap[ImGuiKey_DownArrow] = down_key;
    io.KeyMap[ImGuiKey_UpArrow] = up_key;
    io.KeyMap[ImGuiKey_Space] = space_key;
    // Needs the context created above, since the atlas lives in its IO.
    build_fonts(std::nullopt, 1.0f);
    renderer_.upload_fonts();
    set_widget_recording(true);
}

HeadlessWindow::~HeadlessWindow() {
    set_widget_recording(false);
    clear_recorded_widgets();
    ImGui::DestroyContext(context_);
}

std::chrono::milliseconds HeadlessWindow::frame(App& app, FrameInput input) {
    // Cleared before the frame, not after, so that the records stay readable until the next one.
    clear_recorded_widgets();
    // Passing the scale already built for means the atlas is rebuilt only when new characters are
    // needed.
    const auto next = run_frame(app, state_, renderer_, font_scale(), input);
    ImGuiIO& io = ImGui::GetIO();
    for (int key : pressed_) {
        io.KeysDown[key] = false; // down for one frame only
    }
    // Ctrl is released only along with a queued key; Alt stays as hold_option left it.
    if (!pressed_.empty()) {
        io.KeyCtrl = false;
    }
    pressed_.clear();
    return next;
}

std::optional<RecordedWidget> HeadlessWindow::find(const std::string& label) const {
    // With duplicate labels the first one recorded wins. The result is a copy, so it outlives the
    // next frame's clearing.
    for (const RecordedWidget& widget : recorded_widgets()) {
        if (widget.label == label) {
            return widget;
        }
    }
    return std::nullopt;
}

void HeadlessWindow::press(const std::string& key, int frames) {
    // The press is offered for at most this many frames: with 3, an untaken press counts down 2,
    // 1, 0 and is dropped after the third.
    state_.press = key;
    state_.press_frames = frames;
}

platform::AccessibleNode HeadlessWindow::accessibility_tree(const App& app) const {
    return window_tree(app, state_, std::time(nullptr));
}

std::optional<std::string> HeadlessWindow::focused() const {
    for (const RecordedWidget& widget : recorded_widgets()) {
        if (widget.focused) {
            return widget.label;
        }
    }
    return std::nullopt;
}

void HeadlessWindow::set_mouse(ImVec2 position, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    io.MouseDown[0] = down;
}

std::optional<ImVec2> HeadlessWindow::settled_centre(App& app, const std::string& label,
                                                     FrameInput input) {
    // Panels that size themselves settle over the first frames: find the control once they have.
    frame(app, input);
    frame(app, input);
    const std::optional<RecordedWidget> widget = find(label);
    if (!widget) {
        return std::nullopt;
    }
    // A box from (10, 20) to (110, 50) gives (60, 35).
    return ImVec2((widget->min.x + widget->max.x) / 2, (widget->min.y + widget->max.y) / 2);
}

bool HeadlessWindow::click(App& app, const std::string& label, FrameInput input) {
    // False means the control was not drawn, though two frames have run by then; true means it was
    // found and clicked, not that it reacted.
    const std::optional<ImVec2> centre = settled_centre(app, label, input);
    if (!centre) {
        return false;
    }
    set_mouse(*centre, false);
    frame(app, input); // hover
    set_mouse(*centre, true);
    frame(app, input); // press
    set_mouse(*centre, false);
    frame(app, input); // release: the click happens here
    // ImGui reads -FLT_MAX as no mouse, so later frames hover nothing.
    set_mouse(ImVec2(-FLT_MAX, -FLT_MAX), false);
    return true;
}

bool HeadlessWindow::hover(App& app, const std::string& label, FrameInput input) {
    const std::optional<ImVec2> centre = settled_centre(app, label, input);
    if (!centre) {
        return false;
    }
    // The pointer stays over the control until move_pointer_away or another mouse action.
    set_mouse(*centre, false);
    frame(app, input);
    frame(app, input); // a tooltip shows from the second frame over the control
    return true;
}

void HeadlessWindow::move_pointer_away() {
    set_mouse(ImVec2(-FLT_MAX, -FLT_MAX), false);
}

void HeadlessWindow::press_key(int key, bool command) {
    ImGuiIO& io = ImGui::GetIO();
    // Takes effect in the next frame, which also releases it. Keys queued together share one Ctrl
    // state, set by the last call.
    io.KeysDown[key] = true;
    io.KeyCtrl = command;
    pressed_.push_back(key);
}

void HeadlessWindow::hold_option(bool held) {
    ImGui::GetIO().KeyAlt = held;
}

} // namespace morvane::ui
