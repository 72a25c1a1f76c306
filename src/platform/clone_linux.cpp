/*
 * Clones an open file by sharing its data blocks, returning 0 or an errno value.
 */
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace morvane::platform {

int clone_file_at(int source, int folder, const char* name) {
    // O_EXCL refuses an existing name, so the cleanup below removes only a file created here.
    const int target =
        ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        return errno;
    }
    if (::ioctl(target, FICLONE, source) != 0) {
        // Saved before close and unlinkat can overwrite it.
        const int error = errno;
        ::close(target);
        ::unlinkat(folder, name, 0);
        return error;
    }
    ::close(target);
    return 0;
}

} // namespace morvane::platform
