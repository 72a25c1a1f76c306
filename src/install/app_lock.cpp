#include "install/app_lock.h"

#include "app/agent_link.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "enligne/contenus/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morvane {
namespace {

// A name taken by something that cannot serve (a planted file, a FIFO, another user's file where
// only this user's may be) is passed over for the next: "name", "name.1"… Every task applies the
// same rules, so all of them settle on the same first name that serves.
constexpr int names_tried = 8;

std::string candidate_name(const std::string& name, int index) {
    return index == 0 ? name : name + "." + std::to_string(index);
}

// Who may reach the locks of a folder: only those who may add entries to the folder itself. In
// a folder only its owner writes (the superuser's, a user's own), the locks are that owner's and
// nobody else can even open them, so nobody else can hold one. In a folder users share, each
// user's task must reach the same lock: the locks folder is theirs too, with the sticky bit, so
// that nobody removes or replaces another's lock file.
struct LockRules {
    bool shared = false;
    uid_t owner = 0;        // the owner of every lock where the folder is not shared
    mode_t folder_mode = 0; // the locks folder's
    mode_t file_mode = 0;   // a lock file's
    // A folder its group alone shares: the locks folder must be of that group.
    std::optional<gid_t> group;
};

LockRules rules_for(const struct stat& folder, bool protected_folder) {
    LockRules rules;
    rules.owner = ::geteuid();
    // The superuser's folders are its own, whatever group the system lets write in them.
    const bool group_shares = !protected_folder && (folder.st_mode & S_IWGRP) != 0;
    const bool others_share = !protected_folder && (folder.st_mode & S_IWOTH) != 0;
    rules.shared = group_shares || others_share;
    if (group_shares && !others_share) {
        rules.group = folder.st_gid;
    }
    rules.folder_mode = S_IRWXU | (group_shares ? S_IRWXG : 0) | (others_share ? S_IRWXO : 0) |
                        (rules.shared ? S_ISVTX : 0);
    rules.file_mode =
        S_IRUSR | S_IWUSR | (group_shares ? S_IRGRP : 0) | (others_share ? S_IROTH : 0);
    return rules;
}

bool usable_locks_folder(const struct stat& info, const LockRules& rules) {
    if (!S_ISDIR(info.st_mode)) {
        return false;
    }
    if (!rules.shared) {
        return info.st_uid == rules.owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }
    // Whoever made it, those who share the folder must all add their locks there, and none may
    // take away another's.
    const mode_t needed = rules.folder_mode & (S_IRWXG | S_IRWXO | S_ISVTX);
    return (info.st_mode & needed) == needed && (!rules.group || info.st_gid == *rules.group);
}

bool usable_lock_file(const struct stat& info, const LockRules& rules) {
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        return false;
    }
    // Nobody the folder does not share with may open it.
    const bool closed = (info.st_mode & (S_IRWXG | S_IRWXO) & ~rules.file_mode) == 0;
    return closed && (rules.shared || info.st_uid == rules.owner);
}

// The locks' folder of the open folder, made when missing with the rules' mode; one that cannot
// serve is passed over for the next name.
Result<Descriptor> locks_folder(int folder, const LockRules& rules) {
    for (int index = 0; index < names_tried; ++index) {
        const std::string name = candidate_name(locks_folder_name, index);
        const bool made = ::mkdirat(folder, name.c_str(), rules.folder_mode) == 0;
        if (!made && errno != EEXIST) {
            return Fail{system_error_text(errno)};
        }
        Result<Descriptor> opened = open_folder_at(folder, name);
        if (!opened) {
            continue; // a link, or a file
        }
        struct stat info {};
        if (::fstat(opened->get(), &info) != 0) {
            return Fail{system_error_text(errno)};
        }
        // Whatever the umask took away, and a shared folder of this user's own without the
        // sticky bit an earlier version made; in a folder its group shares, that group, which
        // the system gives a new folder only where the folder above says so.
        const bool own = made || (rules.shared && info.st_uid == ::geteuid());
        if (own && rules.group && info.st_gid != *rules.group &&
            ::fchown(opened->get(), static_cast<uid_t>(-1), *rules.group) == 0) {
            ::fstat(opened->get(), &info);
        }
        if (own && (info.st_mode & 07777) != rules.folder_mode &&
            ::fchmod(opened->get(), rules.folder_mode) == 0) {
            ::fstat(opened->get(), &info);
        }
        if (usable_locks_folder(info, rules)) {
            return opened;
        }
    }
    return Fail{"aucun dossier de verrous utilisable"};
}

// The app's lock file in the locks' folder, made when missing; one that cannot serve is passed
// over for the next name.
Result<Descriptor> lock_file(int locks, const std::string& stem, const LockRules& rules) {
    int vanished = 0;
    for (int index = 0; index < names_tried; ++index) {
        const std::string name = candidate_name(stem, index);
        constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        Descriptor fd(::openat(locks, name.c_str(), flags | O_CREAT | O_EXCL, rules.file_mode));
        const bool made = fd.get() >= 0;
        if (!made && errno == EEXIST) {
            fd = Descriptor(::openat(locks, name.c_str(), flags));
        }
        if (fd.get() < 0) {
            if (errno == ENOENT && ++vanished < names_tried) {
                --index; // removed between the two opens: the same name again
                continue;
            }
            if (errno == ELOOP || errno == EACCES || errno == ENXIO) {
                continue; // a link, another user's closed file, a socket
            }
            return Fail{system_error_text(errno)};
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            return Fail{system_error_text(errno)};
        }
        if (made && (info.st_mode & 07777) != rules.file_mode &&
            ::fchmod(fd.get(), rules.file_mode) == 0) {
            ::fstat(fd.get(), &info);
        }
        if (usable_lock_file(info, rules)) {
            return fd;
        }
    }
    return Fail{"aucun fichier de verrou utilisable"};
}

} // namespace

Result<Descriptor> open_app_lock_file(const std::string& bundle_id,
                                      const std::filesystem::path& folder, const RunScope& scope) {
    const bool protected_folder = scope.for_the_system();
    const Result<Descriptor> opened =
        protected_folder ? open_protected_folder(folder) : open_folder(folder);
    if (!opened) {
        return Fail{opened.error()};
    }
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0) {
        return Fail{system_error_text(errno)};
    }
    const LockRules rules = rules_for(info, protected_folder);
    const Result<Descriptor> locks = locks_folder(opened->get(), rules);
    if (!locks) {
        return Fail{locks.error()};
    }
    // Named by the identifier's digest: any identifier makes a plain file name. Reading is all a
    // lock needs.
    Sha256 digest;
    digest.add(bundle_id);
    return lock_file(locks->get(), digest.hex(), rules);
}

Result<std::optional<AppLock>> AppLock::take(const std::string& bundle_id,
                                             const std::filesystem::path& folder,
                                             const RunScope& scope) {
    Result<Descriptor> fd = Descriptor(-1);
    if (scope.by_worker) {
        // The system's folders are the privileged part's: it opens the file, the worker holds
        // the lock, which goes with the worker however it ends.
        Result<AgentReply> reply =
            ask_agent(AgentRequest::AppLock, bundle_id + "\n" + folder.native());
        if (!reply) {
            return reply.failure();
        }
        if (reply->files.size() != 1) {
            return Fail{"aucun fichier de verrou utilisable"};
        }
        fd = std::move(reply->files.front());
    } else {
        fd = open_app_lock_file(bundle_id, folder, scope);
    }
    if (!fd) {
        return Fail{fd.error()};
    }
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::optional<AppLock>();
        }
        return Fail{system_error_text(errno)};
    }
    return std::optional<AppLock>(AppLock(fd->release()));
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
