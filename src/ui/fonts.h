#pragma once

#include <filesystem>
#include <optional>

struct ImFont;

namespace morvane::ui {

// The text size the toolkit uses when none is given.
inline constexpr float default_text_size = 13.0f;

// Loads the interface fonts at every size the window uses, rasterised at `scale` pixels per
// point so that text stays sharp on high-density screens. `fallback` (the "secours" font)
// supplies the glyphs the main font lacks. Replaces the toolkit's font atlas.
void build_fonts(const std::optional<std::filesystem::path>& fallback, float scale);

// Builds the fonts again for another scale, with the same fallback.
void rebuild_fonts(float scale);

// The proportional font at one of the loaded sizes (the nearest one otherwise).
ImFont* font(float size, bool strong = false);

// The scale the fonts were last built for.
float font_scale();

} // namespace morvane::ui
