/*
 * Gives the Mac's system version and its hardware identifier, each as nullopt when the system call
 * fails. A version given to set_system_version is returned in place of the one sysctl reads, until
 * nullopt is set again; a mutex guards that override.
 */
#include "platform/platform.h"

#include <mutex>
#include <string>
#include <sys/sysctl.h>
#include <unistd.h>
#include <uuid/uuid.h>

namespace morvane::platform {
namespace {

std::mutex version_lock;
std::optional<std::string> version_set;

} // namespace

std::optional<std::string> system_version() {
    {
        std::lock_guard guard(version_lock);
        if (version_set) {
            return version_set;
        }
    }
    char version[64] = {};
    // The last byte is held back from sysctl, so the zero-filled buffer still ends in a NUL.
    std::size_t size = sizeof version - 1;
    if (::sysctlbyname("kern.osproductversion", version, &size, nullptr, 0) != 0 || size == 0) {
        return std::nullopt;
    }
    return std::string(version);
}

void set_system_version(std::optional<std::string> version) {
    std::lock_guard guard(version_lock);
    version_set = std::move(version);
}

} // namespace morvane::platform

namespace morvane::platform {

std::optional<std::string> station_identity() {
    // The hardware UUID, as System Information shows it.
    uuid_t id{};
    const timespec wait{1, 0};
    if (::gethostuuid(id, &wait) != 0) {
        return std::nullopt;
    }
    uuid_string_t text{};
    ::uuid_unparse_upper(id, text);
    return std::string(text);
}

} // namespace morvane::platform
