#include "install/app_lock.h"

#include "app/paths.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "enligne/contenus/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morvane {
namespace {

// The locks' folder of the open folder: made with the folder's own permissions, so that every
// user who may work in a shared folder may add the lock of an app there.
Result<Descriptor> locks_folder(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        return Fail{system_error_text(errno)};
    }
    const mode_t mode = info.st_mode & 0777;
    if (::mkdirat(folder, locks_folder_name, mode) == 0) {
        Result<Descriptor> made = open_folder_at(folder, locks_folder_name);
        if (made) {
            ::fchmod(made->get(), mode); // whatever the umask took away
        }
        return made;
    }
    if (errno != EEXIST) {
        return Fail{system_error_text(errno)};
    }
    return open_folder_at(folder, locks_folder_name);
}

} // namespace

Result<std::optional<AppLock>> AppLock::take(const std::string& bundle_id,
                                             const std::filesystem::path& folder) {
    const Result<Descriptor> opened =
        uses_system_folders() ? open_protected_folder(folder) : open_folder(folder);
    if (!opened) {
        return Fail{opened.error()};
    }
    const Result<Descriptor> locks = locks_folder(opened->get());
    if (!locks) {
        return Fail{locks.error()};
    }
    // Named by the identifier's digest: any identifier makes a plain file name. Reading is all a
    // lock needs, so a lock file another user made serves.
    Sha256 digest;
    digest.add(bundle_id);
    Descriptor fd(::openat(locks->get(), digest.hex().c_str(),
                           O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Fail{"pas un fichier de verrou"};
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::optional<AppLock>();
        }
        return Fail{system_error_text(errno)};
    }
    return std::optional<AppLock>(AppLock(fd.release()));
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

std::string no_lock_text(const std::string& name, const std::filesystem::path& folder,
                         const std::string& why) {
    return name + " : verrou impossible dans " + path_text(folder) + " (" + why + ").";
}

} // namespace morvane
