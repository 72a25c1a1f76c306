#pragma once

#include <optional>
#include <string_view>

namespace morvane {

// The two application icons, set once at start-up before the first appearance check.
struct IconRegistry {
    std::string_view light_png;
    std::string_view dark_png;
};
void fill_icon_registry(IconRegistry icons);
std::optional<IconRegistry> icon_registry();

// Which application icon is shown.
enum class IconTheme { None, Light, Dark };

// Shows the application icon of `theme` (the Dock's on macOS, the window's elsewhere) unless it
// is the one shown already: start-up calls it with the appearance it found, the frame loop with
// the appearance of each frame. `None` changes nothing.
void apply_icon_theme(IconTheme theme);

// The icon last shown; `None` before the first.
IconTheme applied_icon_theme();

// Whether the system's dark appearance is on, as the appearance setting tells.
bool detect_dark_appearance();

} // namespace morvane
