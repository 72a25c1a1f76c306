/*
 * Turns one frame's key state into at most one action. The tests run in order and the first match
 * wins, so Ctrl+F hides an Escape pressed in the same frame.
 */
#include "ui/model/keyboard.h"

namespace morvane::ui {

KeyAction key_action(const KeyboardState& keys) {
    if (keys.command && keys.f_pressed) {
        return KeyAction::FocusSearch;
    }
    if (keys.command && keys.r_pressed) {
        return KeyAction::Refresh;
    }
    if (keys.enter_pressed && keys.update_question_open && !keys.menu_open && !keys.typing) {
        return KeyAction::ConfirmUpdate;
    }
    if (keys.arrow_pressed && keys.nothing_focused && !keys.menu_open && !keys.typing &&
        !keys.confirmation_open) {
        return KeyAction::FocusCards;
    }
    if (!keys.escape_pressed) {
        return KeyAction::None;
    }
    if (keys.menu_open) {
        return KeyAction::CloseMenu;
    }
    // Escape is down and no menu is open here. While typing, an open question is not cancelled,
    // even from the search field: the first Escape belongs to the field.
    if (keys.typing) {
        return keys.in_search && !keys.confirmation_open ? KeyAction::FocusCards : KeyAction::None;
    }
    return keys.confirmation_open ? KeyAction::CancelConfirmation : KeyAction::None;
}

bool return_presses_focused_control(bool typing, bool update_question_open) {
    return !typing && !update_question_open;
}

bool shows_settings_row(bool dev_folder_present, bool option_held, bool typing) {
    return dev_folder_present || (option_held && !typing);
}

} // namespace morvane::ui
