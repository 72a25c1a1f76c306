#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// The users of the Mac, from its user database.
namespace morvane {

// A user's short name ("marie"); the number when the database has no name for it.
std::string user_name(uid_t uid);

struct UserAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::filesystem::path home;
};

// The account of that short name, if the database has one.
std::optional<UserAccount> find_user(const std::string& name);

// The groups a user belongs to, its own group first; for an id the database does not know, none.
std::vector<gid_t> groups_of(uid_t uid);

// Whether a file of this status lets the user with these groups do all of `wanted` (R_OK, W_OK,
// X_OK), by its owner's, group's and others' permission bits, as the system decides for anyone
// but the superuser.
bool permits(const struct stat& info, uid_t uid, const std::vector<gid_t>& groups, int wanted);

} // namespace morvane
