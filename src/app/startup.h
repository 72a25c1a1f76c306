#pragma once

#include <atomic>
#include <cstdint>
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

// Which application icon is applied: 0 none yet, 1 light, 2 dark.
std::atomic<std::uint8_t>& applied_icon_theme();

// Shows the application icon that `applied_icon_theme` names (the Dock's on macOS, the window's
// elsewhere), so that the frame loop's belief about the icon holds from the start.
void apply_application_icon();

// Whether the system's dark appearance is on, as the appearance setting tells.
bool detect_dark_appearance();

// From now on a fatal error on any thread writes "PANIC : {}" to the log before the process ends.
void install_crash_hook();

} // namespace morvane
