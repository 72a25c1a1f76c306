#include "ui/keyboard.h"

#include "app/window/catalogue_actions.h"
#include "app/window/install_actions.h"
#include "ui/model/keyboard.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

namespace morvane::ui {

namespace {

// The `false` turns off key repeat: a key held down counts once, in the frame where it goes down.
bool is_pressed(ImGuiKey key) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

// With these two flags the toolkit ignores the name and matches a popup of any identifier at any
// depth.
bool any_popup_open() {
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

} // namespace

void prepare_keyboard_navigation(const App& app, WindowState& window) {
    window.menu_open_before_keys = any_popup_open();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The toolkit's Return only enters text fields; Space presses the focused control.
    const bool enter_down = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                            ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
    // `WantTextInput` still holds the previous frame's answer here, because the toolkit's new
    // frame has not begun.
    io.NavInputs[ImGuiNavInput_Activate] =
        enter_down &&
                return_presses_focused_control(io.WantTextInput, app.pending_update.has_value())
            ? 1.0f
            : 0.0f;
}

bool handle_keyboard(App& app, WindowState& window) {
    const ImGuiIO& io = ImGui::GetIO();
    const KeyboardState keys{
        .command = io.KeyCtrl || io.KeySuper,
        .f_pressed = ImGui::IsKeyPressed(key_f, false),
        .r_pressed = ImGui::IsKeyPressed(key_r, false),
        .escape_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false),
        .typing = io.WantTextInput,
        // Escape is the menu's if it was open when the key came, even though the toolkit's own
        // Escape has closed it since.
        .menu_open = window.menu_open_before_keys || any_popup_open(),
        .confirmation_open = app.pending_uninstall.has_value() || app.pending_update.has_value() ||
                             window.whats_new.has_value(),
        .enter_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false),
        .update_question_open = app.pending_update.has_value(),
        .arrow_pressed = is_pressed(ImGuiKey_LeftArrow) || is_pressed(ImGuiKey_RightArrow) ||
                         is_pressed(ImGuiKey_UpArrow) || is_pressed(ImGuiKey_DownArrow),
        // As the last frame left it: the toolkit's own answer to this frame's arrow (the first
        // item of a window, then the move from it) is already under way.
        .nothing_focused = window.toolkit_focus_before == 0,
        .in_search = window.focused == search_label,
    };
    switch (key_action(keys)) {
    case KeyAction::FocusSearch:
        return true;
    case KeyAction::Refresh:
        refresh_everything(app);
        break;
    case KeyAction::CloseMenu:
        if (any_popup_open()) { // else the toolkit's Escape has closed it already
            ImGui::ClosePopupToLevel(0, true);
        }
        break;
    case KeyAction::ConfirmUpdate:
        confirm_pending_update(app);
        break;
    case KeyAction::CancelConfirmation:
        app.pending_uninstall.reset();
        cancel_pending_update(app);
        window.whats_new.reset();
        break;
    case KeyAction::FocusCards:
        window.focus_cards = true;
        break;
    case KeyAction::None:
        break;
    }
    return false;
}

} // namespace morvane::ui
