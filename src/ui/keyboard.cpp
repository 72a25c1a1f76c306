#include "ui/keyboard.h"

#include "app/window/catalogue_actions.h"
#include "app/window/install_actions.h"
#include "ui/model/keyboard.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

namespace morvane::ui {

bool handle_keyboard(App& app) {
    const ImGuiIO& io = ImGui::GetIO();
    const KeyboardState keys{
        .command = io.KeyCtrl || io.KeySuper,
        .f_pressed = ImGui::IsKeyPressed(key_f, false),
        .r_pressed = ImGui::IsKeyPressed(key_r, false),
        .escape_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false),
        .typing = io.WantTextInput,
        .menu_open =
            ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel),
        .confirmation_open = app.pending_uninstall.has_value() || app.pending_update.has_value(),
        .enter_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false),
        .update_question_open = app.pending_update.has_value(),
    };
    switch (key_action(keys)) {
    case KeyAction::FocusSearch:
        return true;
    case KeyAction::Refresh:
        refresh_everything(app);
        break;
    case KeyAction::CloseMenu:
        ImGui::ClosePopupToLevel(0, true);
        break;
    case KeyAction::ConfirmUpdate:
        confirm_pending_update(app);
        break;
    case KeyAction::CancelConfirmation:
        app.pending_uninstall.reset();
        cancel_pending_update(app);
        break;
    case KeyAction::None:
        break;
    }
    return false;
}

} // namespace morvane::ui
