#pragma once

#include <string>
#include <string_view>

namespace morvane {

// What a version brings, as its publisher wrote it ("nouveautes"), made safe to show: line ends
// made "\n", tabs made spaces, other control characters left out, blank lines at either end
// dropped, and cut with "…" past 60 lines or 4000 bytes (at a character's boundary).
std::string bounded_whats_new(std::string_view text);

// The start of such a text for a tooltip: its first lines, cut with "…" past 8 lines or 400
// bytes.
std::string whats_new_preview(std::string_view text);

} // namespace morvane
