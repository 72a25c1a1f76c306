#include "install/app_lock.h"

#include "app/paths.h"
#include "enligne/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace morvane {

std::optional<AppLock> AppLock::take(const std::string& bundle_id) {
    // Named by the identifier's digest: any identifier makes a plain file name.
    Sha256 digest;
    digest.add(bundle_id);
    std::error_code ignored;
    fs::create_directories(app_locks_dir(), ignored);
    const fs::path file = app_locks_dir() / digest.hex();
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No lock file can be made (a full or read-only cache): the task goes on unguarded, as
        // it did before locks, rather than fail for the cache's sake.
        return AppLock(-1);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return std::nullopt;
        }
        return AppLock(-1);
    }
    return AppLock(fd);
}

AppLock::AppLock(AppLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppLock::~AppLock() {
    if (fd_ >= 0) {
        ::close(fd_); // closing lets the lock go
    }
}

std::string busy_elsewhere_text(const std::string& name) {
    return name + " : déjà en cours ailleurs.";
}

std::filesystem::path app_locks_dir() {
    return cache_dir() / "verrous";
}

} // namespace morvane
