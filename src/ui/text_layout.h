#pragma once

#include <string>
#include <vector>

struct ImFont;

namespace morvane::ui {

// Breaks text into rows no wider than `width` (at spaces where possible) at the given size,
// keeping at most `max_rows`; when more would be needed, the last kept row ends with "…". A line
// break in the text starts a new row; blank lines are skipped.
std::vector<std::string> wrap_text(ImFont* font, float size, const std::string& text, float width,
                                   int max_rows);

// The text on one row (line breaks become spaces), cut with "…" at its end when it is wider
// than `width`.
std::string fit_on_one_row(ImFont* font, float size, const std::string& text, float width);

} // namespace morvane::ui
