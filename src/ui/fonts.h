#pragma once

#include "ui/font_files.h"

#include <optional>
#include <string_view>

struct ImFont;

namespace morvane::ui {

// The text size the toolkit uses when none is given.
inline constexpr float default_text_size = 13.0f;

// The texts of an app's card.
inline constexpr float card_name_size = 15.5f;
inline constexpr float card_category_size = 11.5f;
inline constexpr float card_description_size = 12.0f;
inline constexpr float card_status_size = 11.5f; // its status line and the progress bar's caption

// Loads the interface fonts at every size the window uses, rasterised at `scale` pixels per
// point so that text stays sharp on high-density screens. `fallback` (the "secours" font)
// supplies the glyphs the main font lacks. Replaces the toolkit's font atlas. Each font file is
// read once for the whole run.
void build_fonts(std::optional<FontBytes> fallback, float scale);

// Between two frames: builds the atlas again when the scale changed or new characters are
// needed (the toolkit's atlas is fixed once built). Returns whether it did, in which case the
// renderer must upload the atlas again.
bool refresh_fonts(float scale);

// Asks for the characters of this text to be drawn: a character that no loaded range holds yet
// marks the atlas out of date until the next `refresh_fonts`.
void need_characters(std::string_view text);

// Whether characters were asked for that the atlas does not hold yet.
bool fonts_out_of_date();

// The proportional font at one of the loaded sizes (the nearest one otherwise).
ImFont* font(float size, bool strong = false);

// The scale the fonts were last built for.
float font_scale();

} // namespace morvane::ui
