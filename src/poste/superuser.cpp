/*
 * Covers two needs of a run started by the superuser: giving up its rights for a named user, and
 * checking the folders it relies on when it keeps them. The switch changes the ids and the
 * environment of the process itself, so it has to come before anything that depends on them.
 */
#include "poste/superuser.h"

#include "app/paths.h"
#include "base/protected_folders.h"
#include "base/system_folders.h"
#include "base/users.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <unistd.h>

namespace morvane::poste {
namespace {

// The folder itself, or the nearest of its parents that exists.
fs::path nearest_existing(fs::path folder) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing and is returned
    // itself. With only /Applications present, /Applications/A/B gives /Applications.
    // has_relative_path ends the climb at the root, which is its own parent.
    while (!fs::exists(fs::symlink_status(folder, error)) && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

} // namespace

Status become_user(const std::string& name, const std::optional<fs::path>& home) {
    const std::optional<UserAccount> account = find_user(name);
    // The front made the switch already, and said so: the run is that user's.
    const char* became = std::getenv(became_user_variable);
    // The variable alone is not enough: the real and effective ids must already be the account's,
    // and not 0. A superuser's process that inherited the variable goes on to the real switch.
    if (became && name == became && account && ::geteuid() == account->uid &&
        ::getuid() == account->uid && ::geteuid() != 0) {
        ::unsetenv(became_user_variable);
        return success();
    }
    if (::geteuid() != 0) {
        return Fail{"--utilisateur demande d'être lancé par le superutilisateur."};
    }
    if (!account) {
        return Fail{"utilisateur inconnu « " + name + " »."};
    }
    // Groups first, while the superuser may still set them; the user's id last.
    if (::initgroups(account->name.c_str(), static_cast<int>(account->gid)) != 0 ||
        ::setgid(account->gid) != 0 || ::setuid(account->uid) != 0 || ::geteuid() != account->uid ||
        ::getegid() != account->gid) {
        return Fail{"impossible de devenir « " + name + " » : " + std::string(strerror(errno))};
    }
    const fs::path user_home = home.value_or(account->home);
    ::setenv("HOME", user_home.c_str(), 1);
    ::setenv("USER", account->name.c_str(), 1);
    ::setenv("LOGNAME", account->name.c_str(), 1);
    ::unsetenv("USERPROFILE");
    ::setenv(became_user_variable, account->name.c_str(), 1);
    return success();
}

Status become_named_user(const std::string& name) {
    std::optional<fs::path> home;
#ifdef MORVANE_TEST_SEAMS
    if (const char* test_home = std::getenv("MORVANE_TEST_USER_HOME")) {
        home = fs::path(test_home);
    }
#endif
    return become_user(name, home);
}

Status check_superusers_folders(const fs::path& install_dir) {
    // The true argument lets missing folders be made. The opened descriptor is dropped at once,
    // since only the success of the opening matters here.
    for (const fs::path& own :
         {cache_dir(RunScope::system()), settings_dir(RunScope::system()), system_logs_dir()}) {
        if (const Result<Descriptor> opened = open_protected_folder(own, true); !opened) {
            return Fail{opened.error()};
        }
    }
    // These two are not created: a folder that does not exist yet is judged by the nearest
    // existing parent, under which it would be made.
    for (const fs::path& shared : {install_dir, applications_dir()}) {
        if (const Result<Descriptor> opened = open_protected_folder(nearest_existing(shared));
            !opened) {
            return Fail{opened.error()};
        }
    }
    return success();
}

} // namespace morvane::poste
