#include "platform/platform.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace morvane::platform {
namespace {

std::mutex version_lock;
std::optional<std::string> version_set;

} // namespace

std::optional<std::string> system_version() {
    std::lock_guard guard(version_lock);
    return version_set; // no macOS here: the minimums apply only to a version set for a test
}

void set_system_version(std::optional<std::string> version) {
    std::lock_guard guard(version_lock);
    version_set = std::move(version);
}

} // namespace morvane::platform

namespace morvane::platform {

std::optional<std::string> station_identity() {
    // /etc/machine-id: 32 hexadecimal digits and a line break, made once per installation.
    std::FILE* file = std::fopen("/etc/machine-id", "re");
    if (!file) {
        return std::nullopt;
    }
    char text[64] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string id(text, read);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
        id.pop_back();
    }
    const bool hexadecimal =
        id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
    return hexadecimal ? std::optional(id) : std::nullopt;
}

} // namespace morvane::platform
