#include "platform/platform.h"

#include <string>
#include <sys/xattr.h>
#include <vector>

namespace morvane::platform {

void copy_extended_attributes(int from, int to) {
    // Only the users' own namespace: the others hold the system's rules (security, trusted,
    // access lists), which a copy must not carry over.
    const ssize_t listed = ::flistxattr(from, nullptr, 0);
    if (listed <= 0) {
        return;
    }
    std::vector<char> names(static_cast<std::size_t>(listed));
    const ssize_t length = ::flistxattr(from, names.data(), names.size());
    for (ssize_t at = 0; length > 0 && at < length;) {
        const std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        if (!name.starts_with("user.")) {
            continue;
        }
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) {
            continue;
        }
        std::vector<char> value(static_cast<std::size_t>(size));
        if (::fgetxattr(from, name.c_str(), value.data(), value.size()) == size) {
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
        }
    }
}

} // namespace morvane::platform
