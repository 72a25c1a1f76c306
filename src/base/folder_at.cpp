#include "base/folder_at.h"

#include "base/folder_listing.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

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

namespace {

// One folder of the walk that removes a tree: its name in the folder above, which file it is,
// and the entries still to remove from it.
struct Level {
    std::string name;
    struct stat identity {};
    std::vector<std::string> left;
};

// Opens the folder `name` of `parent` to remove what it holds, when it is the very folder
// `expected` that was looked at (a folder the copy left without write or search permission is
// given them back), and lists it. 0, or the system's error number.
int enter(int parent, const std::string& name, const struct stat& expected, Descriptor& opened,
          Level& level) {
    Descriptor inside(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat identity {};
    if (inside.get() < 0 || ::fstat(inside.get(), &identity) != 0) {
        return errno;
    }
    if (!same_file(identity, expected)) {
        return ESTALE;
    }
    if ((identity.st_mode & S_IRWXU) != S_IRWXU) {
        ::fchmod(inside.get(), (identity.st_mode & 07777) | S_IRWXU);
    }
    level = {name, identity, list_folder_at(inside.get())};
    opened = std::move(inside);
    return 0;
}

} // namespace

int remove_tree_at(int folder, const std::string& name) {
    const std::optional<struct stat> info = status_at(folder, name);
    if (!info) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISDIR(info->st_mode)) {
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    // Down one folder at a time holding only the folder being emptied, back up through "..",
    // each step checked against the folder it must reach: a tree of any depth costs two
    // descriptors, and one moved elsewhere meanwhile ends the walk instead of leading it there.
    Descriptor current(-1);
    std::vector<Level> levels;
    levels.emplace_back();
    if (const int error = enter(folder, name, *info, current, levels.back()); error != 0) {
        return error;
    }
    int first_error = 0;
    const auto failed = [&first_error](int error) {
        if (first_error == 0) {
            first_error = error;
        }
    };
    while (!levels.empty()) {
        Level& level = levels.back();
        if (!level.left.empty()) {
            const std::string entry = std::move(level.left.back());
            level.left.pop_back();
            const std::optional<struct stat> inner = status_at(current.get(), entry);
            if (!inner) {
                if (errno != ENOENT) {
                    failed(errno);
                }
                continue;
            }
            if (!S_ISDIR(inner->st_mode)) {
                if (::unlinkat(current.get(), entry.c_str(), 0) != 0 && errno != ENOENT) {
                    failed(errno);
                }
                continue;
            }
            // An empty folder goes at once, without being opened.
            if (::unlinkat(current.get(), entry.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
                continue;
            }
            if (errno != ENOTEMPTY && errno != EEXIST) {
                failed(errno);
                continue;
            }
            Descriptor below(-1);
            Level next;
            if (const int error = enter(current.get(), entry, *inner, below, next); error != 0) {
                failed(error);
                continue;
            }
            current = std::move(below);
            levels.push_back(std::move(next));
            continue;
        }
        // Emptied: the folder goes from the one above, if its name there is still this folder.
        const Level done = std::move(levels.back());
        levels.pop_back();
        if (levels.empty()) {
            current = Descriptor(-1);
            const std::optional<struct stat> named = status_at(folder, done.name);
            if (named && same_file(*named, done.identity) &&
                ::unlinkat(folder, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                failed(errno);
            }
            break;
        }
        Descriptor above(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat reached {};
        if (above.get() < 0 || ::fstat(above.get(), &reached) != 0 ||
            !same_file(reached, levels.back().identity)) {
            // Moved out from under the walk: what lies above it now is not the tree's.
            return first_error != 0 ? first_error : ESTALE;
        }
        current = std::move(above);
        const std::optional<struct stat> named = status_at(current.get(), done.name);
        if (named && same_file(*named, done.identity) &&
            ::unlinkat(current.get(), done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            failed(errno);
        }
    }
    return first_error;
}

} // namespace morvane
