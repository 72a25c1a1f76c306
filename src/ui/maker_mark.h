#pragma once

namespace morvane::ui {

// The maker's mark in the bottom-right corner: the emblem and the word, drawn above every panel
// and letting clicks through.
void draw_maker_mark();

} // namespace morvane::ui
