/*
 * Opens, examines and removes entries by name relative to a folder descriptor. A caller gets its
 * first descriptor from a path, then goes down or looks around from there, and the removal calls
 * itself with the descriptor of each subfolder. The status lookup leaves errno set when it fails,
 * and the removal relies on that to tell a missing entry from a real error.
 */
#include "base/folder_at.h"

#include "base/folder_listing.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {

Result<Descriptor> open_folder(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    return fd;
}

Result<Descriptor> open_folder_at(int folder, const std::string& name) {
    Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    return fd;
}

std::optional<struct stat> status_at(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return info;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(int a, int b) {
    struct stat first {
    }, second{};
    // A failed fstat gives false too, so false does not prove that the files differ.
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && same_file(first, second);
}

int remove_tree_at(int folder, const std::string& name) {
    const std::optional<struct stat> info = status_at(folder, name);
    if (!info) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISDIR(info->st_mode)) {
        // ENOENT counts as removed: the entry may have gone since its status was read.
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    {
        const Descriptor inside(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inside.get() < 0) {
            return errno;
        }
        // A folder the copy left without write or search permission is opened to empty it.
        if ((info->st_mode & S_IRWXU) != S_IRWXU) {
            ::fchmod(inside.get(), (info->st_mode & 07777) | S_IRWXU);
        }
        int first_error = 0;
        // A failure does not stop the loop: the remaining entries are still tried, and the first
        // error is the one kept.
        for (const std::string& entry : list_folder_at(inside.get())) {
            if (const int error = remove_tree_at(inside.get(), entry); error != 0 && !first_error) {
                first_error = error;
            }
        }
        // Removing a folder that still holds an entry would fail, so the entry's own error is
        // returned instead.
        if (first_error != 0) {
            return first_error;
        }
    }
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

} // namespace morvane
