#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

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

} // namespace morvane
