#pragma once

#include <cstdint>
#include <imgui/imgui.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Drawing helpers shared by the panels. Every control drawn through them can leave a record of
// its label and rectangle, so that tests can find controls by what they say and click them.
namespace morvane::ui {

ImU32 colour(std::uint32_t rgb, std::uint8_t alpha = 0xFF);
ImVec4 colour_vector(std::uint32_t rgb, std::uint8_t alpha = 0xFF);

struct RecordedWidget {
    std::string label;
    ImVec2 min;
    ImVec2 max;
    bool focused = false; // the control has the keyboard's focus
};

void set_widget_recording(bool on);
// The controls drawn since the last clear, in drawing order.
const std::vector<RecordedWidget>& recorded_widgets();
void clear_recorded_widgets();
// Gives the keyboard's focus to the last item, shown as the keyboard's (with its highlight), in
// place of any move the keys had asked for this frame.
void take_keyboard_focus();

// Records the last item under `label`: for the tests when recording, and always whether it has
// the keyboard's focus.
void record_last_item(const std::string& label);

// Where each control and area was drawn this frame, in drawing order, by the hash of its label
// (`label_hash`): kept for every item at the cost of a hash, not of a copy of its label.
struct DrawnBox {
    std::size_t label;
    ImVec2 min, max;
};
const std::vector<DrawnBox>& drawn_boxes();
std::size_t label_hash(std::string_view label);

// The label of the control that has the keyboard's focus this frame, if any; and whether the
// one that had it before (`begin_focus_tracking`) was drawn at all.
std::optional<std::string> focused_control();
bool focused_before_drawn();
void begin_focus_tracking(std::optional<std::string> focused_before);

// A press a screen reader asked for, as the control's label names it: the control that has this
// label acts as if clicked, in its own drawing, the one path of the mouse, the keyboard and the
// screen reader. Set for a frame; `take_press` is true once, for that control.
void set_press(std::optional<std::string> label);
const std::optional<std::string>& pending_press();
// The control drawn last takes the keyboard's focus when it is the one pressed.
bool take_press(const std::string& label);
// Records a drawn area that is not an item (painted text, a bar) under `label`.
void record_area(const std::string& label, ImVec2 min, ImVec2 max);

// The height of one row of text at this size.
float text_row_height(float size);
ImVec2 text_size(const std::string& text, float size, bool strong = false);

void label(const std::string& text, float size, std::uint32_t rgb, bool strong = false);
// The width a label of this text takes in a row.
float label_width(const std::string& text, float size);

// A tooltip (the whole of a text shown cut, a hint), wrapped to a readable width; at the pointer,
// or at `at` (for the keyboard's focus).
void tooltip(const std::string& text, std::optional<ImVec2> at = std::nullopt);

// Whether the keyboard's focus is shown (the keyboard moved it, not the pointer).
bool keyboard_focus_shown();

struct ButtonLook {
    std::optional<std::uint32_t> fill;    // the style's own when absent
    std::optional<std::uint32_t> caption; // likewise
    float min_height = 0;
    float rounding = -1; // < 0: the style's own
};

// `record_as` names the control for tests when its caption is not unique (default: the caption).
// A press a screen reader asks for (`set_press`) clicks it too.
bool button(const std::string& caption, const ButtonLook& look = {},
            const std::string& record_as = {});
// The width a button with this caption takes.
float button_width(const std::string& caption);

} // namespace morvane::ui
