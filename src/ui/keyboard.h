#pragma once

#include "app/window/app_state.h"
#include "ui/window_state.h"

namespace morvane::ui {

// Letter keys as the window shell numbers them (their upper-case character), at the same place
// on French and US keyboards.
inline constexpr int key_f = 'F';
inline constexpr int key_r = 'R';

// Reads the frame's keys and does what they ask of the whole window: "Actualiser", closing an
// open menu, answering "Annuler" to the confirmation, taking the focus to the cards. Returns
// true when the search field is to take the keyboard.
bool handle_keyboard(App& app, WindowState& window);

// Before the toolkit's frame: keyboard navigation on, Return pressing the focused control where
// it should, and whether a menu is open before the toolkit's own Escape closes it.
void prepare_keyboard_navigation(const App& app, WindowState& window);

} // namespace morvane::ui
