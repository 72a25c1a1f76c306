#include "app/window/startup.h"

#include "base/text.h"
#include "install/tools.h"
#include "platform/platform.h"

#include <atomic>
#include <mutex>

namespace morvane {
namespace {

std::once_flag registry_once;
std::optional<IconRegistry> registry;

// Read by the frame loop, written by it and by start-up, both on the UI thread; atomic so that a
// test's second window or a late start-up never reads it torn.
std::atomic<IconTheme> applied{IconTheme::None};

} // namespace

void fill_icon_registry(IconRegistry icons) {
    std::call_once(registry_once, [&] { registry = icons; });
}

std::optional<IconRegistry> icon_registry() {
    return registry;
}

void apply_icon_theme(IconTheme theme) {
    const std::optional<IconRegistry> icons = icon_registry();
    if (!icons || theme == IconTheme::None || applied.exchange(theme) == theme) {
        return;
    }
    platform::set_dock_icon(theme == IconTheme::Dark ? icons->dark_png : icons->light_png);
}

IconTheme applied_icon_theme() {
    return applied.load();
}

bool detect_dark_appearance() {
    const Result<ToolOutput> output = run_tool(tools::read_appearance());
    if (!output) {
        return false;
    }
    // The system prints "Dark"; any case of those four letters is taken.
    const std::string answer = tool_text(output->stdout_bytes);
    return answer.size() == 4 && to_lower(answer) == "dark";
}

} // namespace morvane
