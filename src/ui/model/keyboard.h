#pragma once

// What the keyboard does in the main window, decided from the keys of the frame alone.
namespace morvane::ui {

struct KeyboardState {
    bool command = false; // Ctrl, or Cmd on a Mac
    bool f_pressed = false;
    bool r_pressed = false;
    bool escape_pressed = false;
    bool typing = false;            // a text field has the keyboard
    bool menu_open = false;         // a menu or a drop-down list is open
    bool confirmation_open = false; // a question (uninstall, update of open apps) or "Nouveautés…"
    bool enter_pressed = false;
    bool update_question_open = false; // the question before quitting open apps is shown
    bool arrow_pressed = false;
    bool nothing_focused = false; // no control has the keyboard's focus
    bool in_search = false;       // the search field has the keyboard
};

// The search field's hint, and the label it is drawn and read under.
inline constexpr const char* search_label = "Rechercher…";

enum class KeyAction {
    None,
    FocusSearch,
    Refresh,
    CloseMenu,
    CancelConfirmation,
    ConfirmUpdate,
    FocusCards,
};

// Ctrl/Cmd+F: the search field; Ctrl/Cmd+R: "Actualiser"; Escape closes an open menu first,
// then answers "Annuler" to the question, but leaves a text field being typed in to handle its
// own Escape, and from the search field sends the keyboard back to the cards. Return answers the
// update's question with its highlighted action, "Quitter et mettre à jour" (the uninstall's has
// none: putting an app in the Trash takes a click). An arrow key with no control focused takes the
// focus to the cards, whose controls the arrows then move between (the toolkit's keyboard
// navigation).
KeyAction key_action(const KeyboardState& keys);

// Return presses the focused control, as Space does, except in a text field (where it ends the
// typing) and while the update's question is shown (where it answers "Quitter et mettre à
// jour", whatever has the focus).
bool return_presses_focused_control(bool typing, bool update_question_open);

// The settings row shows with the developer folder, or while Option is held and no text field
// is being typed in (on a Mac, Option types characters such as "|" or "~").
bool shows_settings_row(bool dev_folder_present, bool option_held, bool typing);

} // namespace morvane::ui
