#include "ui/display_scale.h"
#include "ui/headless.h"
#include "ui/model/keyboard.h"
#include "ui/model/settings_model.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

TEST(Keyboard, ShortcutsAndEscapeInOrder) {
    struct Case {
        KeyboardState keys;
        KeyAction action;
    };
    const Case cases[] = {
        {{.command = true, .f_pressed = true}, KeyAction::FocusSearch},
        {{.command = true, .f_pressed = true, .typing = true}, KeyAction::FocusSearch},
        {{.f_pressed = true}, KeyAction::None},
        {{.command = true, .r_pressed = true}, KeyAction::Refresh},
        {{.r_pressed = true}, KeyAction::None},
        {{.escape_pressed = true}, KeyAction::None},
        {{.escape_pressed = true, .menu_open = true, .confirmation_open = true},
         KeyAction::CloseMenu},
        {{.escape_pressed = true, .confirmation_open = true}, KeyAction::CancelConfirmation},
        // a text field being typed in handles its own Escape first
        {{.escape_pressed = true, .typing = true, .confirmation_open = true}, KeyAction::None},
        // …and from the search, the keyboard goes back to the cards
        {{.escape_pressed = true, .typing = true, .in_search = true}, KeyAction::FocusCards},
        {{.escape_pressed = true, .typing = true, .confirmation_open = true, .in_search = true},
         KeyAction::None},
        {{.escape_pressed = true, .typing = true}, KeyAction::None},
        {{.confirmation_open = true}, KeyAction::None},
        // an arrow with nothing focused goes to the cards; else the focused window's own
        {{.arrow_pressed = true, .nothing_focused = true}, KeyAction::FocusCards},
        {{.arrow_pressed = true}, KeyAction::None},
        {{.typing = true, .arrow_pressed = true, .nothing_focused = true}, KeyAction::None},
        {{.menu_open = true, .arrow_pressed = true, .nothing_focused = true}, KeyAction::None},
        {{.confirmation_open = true, .arrow_pressed = true, .nothing_focused = true},
         KeyAction::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_action(c.keys), c.action) << static_cast<int>(c.action);
    }
    EXPECT_TRUE(return_presses_focused_control(false, false));
    EXPECT_FALSE(return_presses_focused_control(true, false)) << "ends the typing";
    EXPECT_FALSE(return_presses_focused_control(false, true)) << "answers the update's question";
    EXPECT_TRUE(shows_settings_row(true, false, true));
    EXPECT_TRUE(shows_settings_row(false, true, false));
    EXPECT_FALSE(shows_settings_row(false, true, true)) << "Option while typing types";
    EXPECT_FALSE(shows_settings_row(false, false, false));
}

TEST(SettingsRow, TheListAndThePathGiveWaySoTheRowFits) {
    struct Case {
        float available, fixed, path;
        float combo, shown_path;
    };
    const Case cases[] = {
        {1208, 430, 180, 520, 180}, // room for everything
        {1208, 430, 600, 520, 258}, // the list keeps its width, the path takes the rest
        {868, 430, 180, 258, 180},  // 900 points: the list gives way to a short path
        {868, 430, 600, 198, 240},  // and keeps 240 points for a long one
        {868, 480, 600, 148, 240},  // with "Par défaut"
        {500, 430, 600, 35, 35},    // far below the smallest window: both share
        {400, 430, 600, 0, 0},
    };
    for (const Case& c : cases) {
        const SettingsRowWidths widths = settings_row_widths(c.available, c.fixed, c.path);
        EXPECT_FLOAT_EQ(widths.combo, c.combo) << c.available << " " << c.path;
        EXPECT_FLOAT_EQ(widths.install_path, c.shown_path) << c.available << " " << c.path;
        EXPECT_LE(c.fixed + widths.combo + widths.install_path, std::max(c.available, c.fixed));
    }
}

TEST(DisplayScale, PointsFollowTheScreensDensity) {
    struct Case {
        float content_scale;
        int window_width, framebuffer_width;
        DisplayScale scale;
    };
    const Case cases[] = {
        {1.0f, 1240, 1240, {1.0f, 1.0f}}, // an ordinary screen
        {2.0f, 1240, 2480, {1.0f, 2.0f}}, // Retina: the system lays windows out in points
        {1.5f, 1860, 1860, {1.5f, 1.5f}}, // Linux at 150 %: window coordinates are pixels
        {2.0f, 2480, 2480, {2.0f, 2.0f}}, // Linux at 200 %
        {1.0f, 0, 0, {1.0f, 1.0f}},       // a minimised window
        {0.0f, 1240, 1240, {1.0f, 1.0f}}, // no scale reported
        {1e9f, 1240, 1240, {4.0f, 4.0f}}, // a senseless one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_scale(c.content_scale, c.window_width, c.framebuffer_width), c.scale)
            << c.content_scale << " " << c.window_width << " " << c.framebuffer_width;
    }

    // A 1860 × 1230 pixel window at 150 % is laid out as 1240 × 820 points.
    HeadlessWindow window(1860, 1230);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(930, 615);
    apply_display_scale({1.5f, 1.5f});
    EXPECT_EQ(io.DisplaySize.x, 1240);
    EXPECT_EQ(io.DisplaySize.y, 820);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 1.5f);
    EXPECT_EQ(io.MousePos.x, 620);
    EXPECT_EQ(io.MousePos.y, 410);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    apply_display_scale({1.5f, 1.5f});
    EXPECT_EQ(io.MousePos.x, -FLT_MAX) << "no pointer stays no pointer";
}

} // namespace
} // namespace morvane::ui
