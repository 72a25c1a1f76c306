#include "install/running_apps.h"

#include <filesystem>

namespace morvane {

bool runs_among(const std::string& executable, const std::vector<platform::OwnProcess>& processes) {
    if (executable.empty()) {
        return false;
    }
    const std::size_t kept = platform::process_name_limit();
    std::size_t cut = std::min(kept, executable.size());
    // The system may cut inside a character: the whole characters kept pick the candidates.
    while (cut > 0 && cut < executable.size() &&
           (static_cast<unsigned char>(executable[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const std::string_view start = std::string_view(executable).substr(0, cut);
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
