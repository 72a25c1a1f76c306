#include "install/staging.h"

#include "app/log.h"
#include "base/files.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "install/trash.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

std::string staging_prefix(const std::string& name) {
    return "." + name + ".app.morvane";
}

// ".{name}.app.morvane" (an earlier version's name) or ".{name}.app.morvane-XXXXXX".
bool is_staging_name(const std::string& entry, const std::string& prefix) {
    if (!entry.starts_with(prefix)) {
        return false;
    }
    const std::string_view rest = std::string_view(entry).substr(prefix.size());
    return rest.empty() || (rest.size() == 7 && rest.front() == '-');
}

// Whether the entry at `path` is a real folder of this user's (a link is not followed).
bool is_own_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool exists_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

Result<fs::path> make_staging_folder(const fs::path& folder, const std::string& name) {
    std::string pattern = (folder / (staging_prefix(name) + "-XXXXXX")).native();
    if (!::mkdtemp(pattern.data())) {
        return Fail{system_error_text(errno)};
    }
    return fs::path(pattern);
}

void clear_leftover_staging(const fs::path& folder, const std::string& name,
                            const std::string& destination_name) {
    const std::string prefix = staging_prefix(name);
    for (const std::string& entry : list_folder(folder)) {
        if (!is_staging_name(entry, prefix)) {
            continue;
        }
        const fs::path leftover = folder / entry;
        const fs::path copy = leftover / destination_name;
        if (!is_own_folder(leftover) || (exists_at(copy) && !is_own_folder(copy))) {
            log_line("copie de travail laissée telle quelle (lien, ou à un autre utilisateur) : " +
                     path_text(leftover));
            continue;
        }
        if (exists_at(copy)) {
            move_to_trash(copy);
        }
        std::error_code ignored;
        fs::remove_all(leftover, ignored);
    }
}

Status seal_staged_copy(const fs::path& copy) {
    constexpr mode_t loose = S_IWGRP | S_IWOTH | S_ISUID | S_ISGID;
    // A bundle is a folder: anything else at the top (a link above all) is not walked into.
    struct stat top {};
    if (::lstat(copy.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) {
        return Fail{"pas un dossier d'app : " + path_text(copy)};
    }
    std::vector<fs::path> items{copy};
    std::error_code error;
    for (fs::recursive_directory_iterator walk(copy, error), end; !error && walk != end;
         walk.increment(error)) {
        items.push_back(walk->path());
    }
    if (error) {
        return Fail{error.message()};
    }
    const uid_t user = ::geteuid();
    for (const fs::path& item : items) {
        struct stat info {};
        if (::lstat(item.c_str(), &info) != 0) {
            return Fail{system_error_text(errno)};
        }
        // A copy keeps its owners only when made by the superuser, who then takes it over.
        if (info.st_uid != user && ::lchown(item.c_str(), user, static_cast<gid_t>(-1)) != 0) {
            return Fail{system_error_text(errno)};
        }
        if (S_ISLNK(info.st_mode) || (info.st_mode & loose) == 0) {
            continue;
        }
        if (::chmod(item.c_str(), info.st_mode & 07777 & ~loose) != 0) {
            return Fail{system_error_text(errno)};
        }
    }
    return success();
}

} // namespace morvane
