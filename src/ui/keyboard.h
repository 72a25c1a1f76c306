#pragma once

#include "app/window/app_state.h"

namespace morvane::ui {

// Letter keys as the window shell numbers them (their upper-case character), at the same place
// on French and US keyboards.
inline constexpr int key_f = 'F';
inline constexpr int key_r = 'R';

// Reads the frame's keys and does what they ask of the whole window: "Actualiser", closing an
// open menu, answering "Annuler" to the confirmation. Returns true when the search field is to
// take the keyboard.
bool handle_keyboard(App& app);

} // namespace morvane::ui
