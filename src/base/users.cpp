/*
 * Looks up accounts and groups in the system's user database, and works out what a file's
 * permission bits grant a user. Lookups by id and by name share one retry loop, which takes the
 * reentrant getpw call as a function and copies the answer out of its buffer. The group list
 * starts from an account found that way, and the permission test takes such a list from its
 * caller. Nothing is kept between calls.
 */
#include "base/users.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

// The database's answer in a buffer of the size the system suggests, grown while it is short.
template <class Lookup> std::optional<UserAccount> look_up(Lookup lookup) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        // From 4096 bytes, eight doublings reach the 1 MiB cap; ERANGE at that size ends as no
        // account.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user gives error 0 with a null result, so callers see it and a failed lookup
        // alike.
        if (error != 0 || !found) {
            return std::nullopt;
        }
        // The entry's strings point into the local buffer, so they are copied before it goes.
        return UserAccount{found->pw_name, found->pw_uid, found->pw_gid,
                           found->pw_dir ? found->pw_dir : ""};
    }
}

// getgrouplist takes gid_t on Linux and int on macOS.
template <class Gid>
std::vector<gid_t> group_list(int (*list)(const char*, Gid, Gid*, int*), const std::string& name,
                              gid_t own) {
    std::vector<Gid> groups(64);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int count = static_cast<int>(groups.size());
        if (list(name.c_str(), static_cast<Gid>(own), groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(std::max(count, 0)));
            return std::vector<gid_t>(groups.begin(), groups.end());
        }
        // Doubling guarantees growth even if the call leaves the count unchanged; a reported need
        // of 300 takes 64 straight to 300.
        groups.resize(std::max(groups.size() * 2, static_cast<std::size_t>(count)));
    }
    return {own};
}

} // namespace

std::string user_name(uid_t uid) {
    const std::optional<UserAccount> account =
        look_up([uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return ::getpwuid_r(uid, entry, buffer, size, found);
        });
    return account && !account->name.empty() ? account->name : std::to_string(uid);
}

std::optional<UserAccount> find_user(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    return look_up([&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
    });
}

std::vector<gid_t> groups_of(uid_t uid) {
    const std::optional<UserAccount> account =
        look_up([uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return ::getpwuid_r(uid, entry, buffer, size, found);
        });
    if (!account) {
        return {};
    }
    std::vector<gid_t> groups = group_list(::getgrouplist, account->name, account->gid);
    const auto own = std::find(groups.begin(), groups.end(), account->gid);
    if (own == groups.end()) {
        groups.insert(groups.begin(), account->gid);
    } else {
        // Brings the account's own group to the front and keeps the others in order: 12, 61, 20
        // with own group 20 becomes 20, 12, 61.
        std::rotate(groups.begin(), own, own + 1);
    }
    return groups;
}

bool permits(const struct stat& info, uid_t uid, const std::vector<gid_t>& groups, int wanted) {
    // The class that applies is the first that matches: the owner, then the group, then others.
    const int shift = info.st_uid == uid                                                     ? 6
                      : std::find(groups.begin(), groups.end(), info.st_gid) != groups.end() ? 3
                                                                                             : 0;
    // Mode 0640 for a group member gives 4, so R_OK passes but R_OK | W_OK (6) does not.
    const int granted = static_cast<int>((info.st_mode >> shift) & 07);
    return (granted & wanted) == wanted;
}

} // namespace morvane
