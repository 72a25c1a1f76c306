/*
 * Walks a path from the root one open descriptor at a time, judging each folder by the status of
 * the descriptor just opened, so the folder that was checked is the one the next name is looked up
 * in. The three public walks differ only in the rules they hand to the shared walk: make missing
 * folders, go on through folders that do not pass, or report whose hands the path falls into.
 * Reading a protected file first walks to its parent, then applies the same ownership and mode
 * test to the opened file before any byte is read.
 */
#include "base/protected_folders.h"

#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/users.h"
#include "platform/platform.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {
namespace {

// Counted over the whole walk, not per folder, so links that lead to each other end with the ELOOP
// text at the 41st.
constexpr int most_links = 40;
constexpr const char* refused_end = " : le superutilisateur n'y travaille pas.";

// False when the platform names no such group: group write permission then counts as write
// permission for others.
bool administrators_may_write(const struct stat& info) {
    const std::optional<unsigned> group = platform::administrators_group();
    return group && info.st_gid == *group;
}

// Why a folder (or a file) does not pass, if it does not. `above`: a folder above the one worked
// in, which a sticky bit may keep safe.
std::optional<std::string> refusal(const struct stat& info, const fs::path& shown, bool above) {
    const std::string owner = user_name(info.st_uid);
    if (!owned_by_superuser(info.st_uid)) {
        return "« " + path_text(shown) + " » appartient à " + owner + refused_end;
    }
    // With the sticky bit, other users cannot rename or remove entries they do not own. A
    // root-owned folder of mode 1777 therefore passes on the way down, but is refused when `above`
    // is false, since anyone could still add entries to it.
    const bool sticky_shelter = above && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    const bool group_writes = (info.st_mode & S_IWGRP) != 0 && !administrators_may_write(info);
    const bool others_write = (info.st_mode & S_IWOTH) != 0;
    if ((group_writes || others_write) && !sticky_shelter) {
        return "« " + path_text(shown) + " » (à " + owner + ") est modifiable par d'autres" +
               refused_end;
    }
    return std::nullopt;
}

// Why the open folder does not pass, if it does not; whose hands it is in then, in `found`.
std::optional<std::string> refusal_of(int fd, const fs::path& shown, bool above,
                                      OtherHands* found) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return path_text(shown) + " : " + system_error_text(errno);
    }
    std::optional<std::string> why = refusal(info, shown, above);
    // Filled before the caller decides whether to go on. The flag comes from the raw mode bits: a
    // user's folder of mode 0755 gives false, one of mode 0775 gives true.
    if (why && found) {
        *found = {info.st_uid, (info.st_mode & (S_IWGRP | S_IWOTH)) != 0};
    }
    return why;
}

// Makes the missing folder `name` in `parent`, the superuser's, mode 0755.
int make_folder(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
        return errno;
    }
    const Descriptor made(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() < 0) {
        return errno;
    }
    // Changing the owner through the descriptor acts on the folder that was opened, whatever its
    // name leads to by then. The group is set as well because a new folder can inherit its
    // parent's. Without superuser rights the owner is left as it is.
    if (::geteuid() == 0 && ::fchown(made.get(), 0, 0) != 0) {
        return errno;
    }
    return 0;
}

// Drops the root and a leading ".", but keeps "..", so that the walk can refuse it, including when
// it comes from a link's target.
std::deque<std::string> names_of(const fs::path& path) {
    std::deque<std::string> names;
    for (const std::string& component : path_components(path)) {
        if (component != "/" && component != ".") {
            names.push_back(component);
        }
    }
    return names;
}

} // namespace

bool owned_by_superuser(uid_t owner) {
    return owner == 0 || (system_root_moved() && owner == ::geteuid());
}

namespace {

// How a walk treats what it meets.
struct WalkRules {
    bool create = false;            // the missing folders are made
    bool strangers_allowed = false; // a folder that does not pass is walked on, without links
    OtherHands* found = nullptr;    // learns whose hands the first folder that does not pass is in
};

// The walk of open_protected_folder and open_folder_without_strangers_links.
Result<Descriptor> walk(const fs::path& folder, const WalkRules& rules) {
    if (!folder.is_absolute()) {
        return Fail{"chemin relatif refusé : « " + path_text(folder) + " »"};
    }
    std::deque<std::string> names = names_of(folder);
    fs::path shown = "/";
    // Once the walk is in a folder others may change, nothing below it is the superuser's alone.
    bool in_others_hands = false;
    Descriptor current(-1);
    // `names` must already lack the folder being entered: what remains in it tells whether this
    // folder is above the last one. Once a folder has failed the test, those below are no longer
    // tested, so `found` keeps the first one.
    const auto enter = [&](Descriptor fd) -> Status {
        if (!in_others_hands) {
            if (std::optional<std::string> why =
                    refusal_of(fd.get(), shown, !names.empty(), rules.found)) {
                if (!rules.strangers_allowed) {
                    return Fail{*why};
                }
                in_others_hands = true;
            }
        }
        current = std::move(fd);
        return success();
    };
    if (Status root = enter(Descriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC))); !root) {
        return Fail{root.error()};
    }
    int links = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        if (name == "..") {
            return Fail{"chemin avec « .. » refusé : « " + path_text(folder) + " »"};
        }
        // Stays valid for the whole turn, because `current` is replaced only on entering the next
        // folder.
        const int parent = current.get();
        const fs::path here = shown / name;
        Descriptor next(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0 && errno == ENOENT && rules.create) {
            if (const int error = make_folder(parent, name); error != 0) {
                return Fail{path_text(here) + " : " + system_error_text(error)};
            }
            next = Descriptor(
                ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (next.get() < 0) {
            // Saved before fstatat can overwrite it. Systems differ on the error for a link opened
            // with O_DIRECTORY and O_NOFOLLOW (ELOOP or ENOTDIR), and ENOTDIR also means a plain
            // file, hence the second look at the name itself.
            const int error = errno;
            struct stat link {};
            if ((error != ELOOP && error != ENOTDIR) ||
                ::fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(link.st_mode)) {
                return Fail{path_text(here) + " : " + system_error_text(error)};
            }
            if (in_others_hands) {
                return Fail{"« " + path_text(here) +
                            " » est un lien, dans un dossier que d'autres peuvent changer" +
                            refused_end};
            }
            if (!owned_by_superuser(link.st_uid)) {
                if (rules.found) {
                    *rules.found = {link.st_uid, false};
                }
                return Fail{"« " + path_text(here) + " » appartient à " + user_name(link.st_uid) +
                            refused_end};
            }
            // The superuser's link in a folder that passed: only the superuser could have made
            // it lead there.
            std::string target(4096, '\0');
            const ssize_t length = ::readlinkat(parent, name.c_str(), target.data(), target.size());
            // readlinkat cuts a long target without an error, so a target that fills the buffer
            // may be incomplete and is refused.
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size() ||
                ++links > most_links) {
                return Fail{path_text(here) + " : " + system_error_text(ELOOP)};
            }
            target.resize(static_cast<std::size_t>(length));
            // The target's names go before those still to walk: for /a/l/b with l leading to c/d,
            // `names` goes from b to c, d, b. A relative target continues from `current`, still
            // the folder holding the link; an absolute one starts again from the root.
            std::deque<std::string> rest = names_of(target);
            rest.insert(rest.end(), names.begin(), names.end());
            names = std::move(rest);
            if (fs::path(target).is_absolute()) {
                shown = "/";
                if (Status root =
                        enter(Descriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
                    !root) {
                    return Fail{root.error()};
                }
            }
            continue;
        }
        shown = here;
        if (Status entered = enter(std::move(next)); !entered) {
            return Fail{entered.error()};
        }
    }
    return current;
}

} // namespace

Result<Descriptor> open_protected_folder(const fs::path& folder, bool create) {
    return walk(folder, {.create = create});
}

Result<Descriptor> open_folder_without_strangers_links(const fs::path& folder) {
    return walk(folder, {.strangers_allowed = true});
}

std::optional<OtherHands> first_other_hands(const fs::path& path) {
    // An owner of -1 marks that nothing was reported, which tells a walk that failed for another
    // reason, such as a missing folder, from one stopped by someone's ownership or permissions.
    OtherHands found{static_cast<uid_t>(-1), false};
    if (walk(path, {.found = &found}) || found.owner == static_cast<uid_t>(-1)) {
        return std::nullopt;
    }
    return found;
}

Result<std::optional<std::string>> read_protected_file(const fs::path& file,
                                                       std::uint64_t max_size) {
    const std::optional<fs::path> folder = parent_folder(file);
    const std::optional<std::string> name = file_name(file);
    if (!folder || !name) {
        return Fail{"chemin invalide : « " + path_text(file) + " »"};
    }
    const Result<Descriptor> parent = open_protected_folder(*folder);
    if (!parent) {
        return Fail{parent.error()};
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the type is then checked on
    // the descriptor.
    const Descriptor fd(::openat(parent->get(), name->c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return Fail{errno == ELOOP ? "un lien, pas un fichier" : system_error_text(errno)};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return Fail{system_error_text(errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        return Fail{"pas un fichier ordinaire"};
    }
    // Passing false leaves out the sticky-bit exception.
    if (const std::optional<std::string> why = refusal(info, file, false)) {
        return Fail{*why};
    }
    Result<std::optional<std::string>> bytes = read_open_file_at_most(fd.get(), max_size);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    // An empty inner value here means the bound was passed. It must become a failure, since
    // callers take an empty value for a file that does not exist.
    if (!*bytes) {
        return Fail{"fichier trop volumineux (plus de " + std::to_string(max_size) + " octets)"};
    }
    return bytes;
}

} // namespace morvane
