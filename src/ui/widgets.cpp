/*
 * Wraps the toolkit's labels, buttons and tooltips so that each one drawn also reports its label,
 * its rectangle and whether it has the keyboard's focus. The reports go into state shared by the
 * whole process, without a lock, so drawing has to stay on one thread. begin_focus_tracking has to
 * run before a frame's items, as it empties what they then fill. A press left by set_press waits
 * until the button with that label is drawn, which uses it up and answers as if clicked.
 */
#include "ui/widgets.h"

#include "ui/fonts.h"

#include <algorithm>
#include <cmath>
#include <imgui/imgui_internal.h>

namespace morvane::ui {
namespace {

bool recording = false;
// Grows from frame to frame until clear_recorded_widgets; begin_focus_tracking empties `boxes` but
// not this.
std::vector<RecordedWidget> records;
std::optional<std::string> focused;
std::vector<DrawnBox> boxes;
std::optional<std::string> focused_before;
bool before_drawn = false;
std::optional<std::string> press;

} // namespace

// The bytes are red, green, blue from the top: 0x3366CC gives 0x33, 0x66 and 0xCC.
ImU32 colour(std::uint32_t rgb, std::uint8_t alpha) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

ImVec4 colour_vector(std::uint32_t rgb, std::uint8_t alpha) {
    return ImGui::ColorConvertU32ToFloat4(colour(rgb, alpha));
}

void set_widget_recording(bool on) {
    recording = on;
}

const std::vector<RecordedWidget>& recorded_widgets() {
    return records;
}

void clear_recorded_widgets() {
    records.clear();
}

// Has to follow its item directly, since the toolkit's item queries describe the last one
// submitted.
void record_last_item(const std::string& label) {
    // A text field being typed in has the keyboard, whatever the toolkit's navigation says.
    const bool has_focus =
        ImGui::IsItemFocused() || (ImGui::IsItemActive() && ImGui::GetIO().WantTextInput);
    // Set but not cleared: an unfocused item drawn later must not erase the focus already found.
    if (has_focus) {
        focused = label;
    }
    before_drawn = before_drawn || (focused_before && *focused_before == label);
    boxes.push_back({label_hash(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
    if (recording) {
        records.push_back({label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), has_focus});
    }
}

const std::vector<DrawnBox>& drawn_boxes() {
    return boxes;
}

std::size_t label_hash(std::string_view label) {
    return std::hash<std::string_view>{}(label);
}

std::optional<std::string> focused_control() {
    return focused;
}

bool focused_before_drawn() {
    return before_drawn;
}

void begin_focus_tracking(std::optional<std::string> before) {
    focused.reset();
    boxes.clear();
    focused_before = std::move(before);
    before_drawn = false;
}

void set_press(std::optional<std::string> label) {
    press = std::move(label);
}

const std::optional<std::string>& pending_press() {
    return press;
}

// The press is dropped once matched, so a second control with the same label does not act on it
// too. Call this right after the item, whose identifier take_keyboard_focus reads.
bool take_press(const std::string& label) {
    if (press && *press == label) {
        press.reset();
        take_keyboard_focus(); // as a click gives it
        // The item was recorded before it got the focus, so its label is noted by hand.
        focused = label;
        return true;
    }
    return false;
}

void take_keyboard_focus() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // FocusWindow can bring back the item this window last had focused, so SetFocusID comes after
    // it.
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(ImGui::GetItemID(), window);
    ImGui::NavMoveRequestCancel();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Set after SetFocusID, which can itself hide the highlight; keyboard_focus_shown reads this
    // flag.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

void record_area(const std::string& label, ImVec2 min, ImVec2 max) {
    boxes.push_back({label_hash(label), min, max});
    if (recording) {
        records.push_back({label, min, max});
    }
}

float text_row_height(float size) {
    ImFont* f = font(size);
    return f->FontSize * ImGui::GetIO().FontGlobalScale;
}

// The width is not rounded, and "##" counts as ordinary text. A font of 14 at a global scale of
// 1.5 is measured at 21.
ImVec2 text_size(const std::string& text, float size, bool strong) {
    ImFont* f = font(size, strong);
    const float scale = ImGui::GetIO().FontGlobalScale;
    const ImVec2 raw = f->CalcTextSizeA(f->FontSize * scale, FLT_MAX, 0.0f, text.c_str());
    return raw;
}

void label(const std::string& text, float size, std::uint32_t rgb, bool strong) {
    ImGui::PushFont(font(size, strong));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(rgb));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    record_last_item(text);
}

void tooltip(const std::string& text, std::optional<ImVec2> at) {
    if (at) {
        ImGui::SetNextWindowPos(*at);
    }
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    // Recorded before EndTooltip, while the text is still the last item.
    record_last_item(text);
    ImGui::EndTooltip();
}

bool keyboard_focus_shown() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.NavId != 0 && !g.NavDisableHighlight;
}

float label_width(const std::string& text, float size) {
    // The toolkit rounds a text item's width up to whole points.
    return std::floor(text_size(text, size).x + 0.95f);
}

float button_width(const std::string& caption) {
    return label_width(caption, default_text_size) + 2 * ImGui::GetStyle().FramePadding.x;
}

bool button(const std::string& caption, const ButtonLook& look, const std::string& record_as) {
    // Counts the colours pushed, so that the single pop below matches: none, one, three or four.
    int colours = 0;
    if (look.fill) {
        ImGui::PushStyleColor(ImGuiCol_Button, colour(*look.fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(*look.fill, 0xD8));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(*look.fill, 0xB0));
        colours += 3;
    }
    if (look.caption) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(*look.caption));
        colours += 1;
    }
    if (look.rounding >= 0) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, look.rounding);
    }
    // A width of 0 lets the toolkit fit the caption; a min_height below the usual frame height has
    // no effect.
    const ImVec2 size(0.0f, std::max(look.min_height, ImGui::GetFrameHeight()));
    const bool clicked = ImGui::Button(caption.c_str(), size);
    if (look.rounding >= 0) {
        ImGui::PopStyleVar();
    }
    ImGui::PopStyleColor(colours);
    const std::string& recorded = record_as.empty() ? caption : record_as;
    record_last_item(recorded);
    // take_press goes first: after `clicked ||` it would be skipped on a real click, and the press
    // would stay pending.
    return take_press(recorded) || clicked;
}

} // namespace morvane::ui
