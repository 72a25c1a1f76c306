#include "install/running_apps.h"

#include "base/text.h"

#include <filesystem>

namespace morvane {

bool runs_among(const std::string& executable, const std::vector<platform::OwnProcess>& processes) {
    if (executable.empty()) {
        return false;
    }
    const std::size_t kept = platform::process_name_limit();
    // The system may cut inside a character: the whole characters kept pick the candidates.
    const std::string_view start = utf8_prefix(executable, kept);
    for (const platform::OwnProcess& process : processes) {
        if (process.name == executable) {
            return true;
        }
        if (executable.size() <= kept || !process.name.starts_with(start)) {
            continue;
        }
        for (const std::string& argument : process.arguments) {
            if (std::filesystem::path(argument).filename() == executable) {
                return true;
            }
        }
    }
    return false;
}

std::unordered_set<std::string> open_apps(const InstalledMap& installed,
                                          const std::vector<platform::OwnProcess>& processes) {
    std::unordered_set<std::string> open;
    for (const auto& [bundle_id, copy] : installed) {
        if (runs_among(copy.executable, processes)) {
            open.insert(bundle_id);
        }
    }
    return open;
}

} // namespace morvane
