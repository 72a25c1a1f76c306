/*
 * Holds the application's icons with the number of the applied one, and asks a system tool whether
 * the appearance is dark. Icons and a nonzero theme must both be in place before
 * apply_application_icon(), which otherwise does nothing.
 */
#include "app/startup.h"

#include "install/tools.h"
#include "platform/platform.h"

#include <mutex>

namespace morvane {
namespace {

std::once_flag registry_once;
// Read without a lock by icon_registry(), so it has to be filled before other threads ask; later
// fills are ignored.
std::optional<IconRegistry> registry;

} // namespace

void fill_icon_registry(IconRegistry icons) {
    std::call_once(registry_once, [&] { registry = icons; });
}

std::optional<IconRegistry> icon_registry() {
    return registry;
}

std::atomic<std::uint8_t>& applied_icon_theme() {
    static std::atomic<std::uint8_t> theme{0};
    return theme;
}

void apply_application_icon() {
    const std::optional<IconRegistry> icons = icon_registry();
    const std::uint8_t theme = applied_icon_theme().load();
    if (icons && theme != 0) {
        platform::set_dock_icon(theme == 2 ? icons->dark_png : icons->light_png);
    }
}

bool detect_dark_appearance() {
    const Result<ToolOutput> output = run_tool(tools::read_appearance());
    if (!output) {
        return false;
    }
    const std::string answer = tool_text(output->stdout_bytes);
    if (answer.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = answer[i];
        // Compares without regard to case: 'D' is 68, and 68 + 32 gives 'd'.
        if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != "dark"[i]) {
            return false;
        }
    }
    return true;
}

} // namespace morvane
