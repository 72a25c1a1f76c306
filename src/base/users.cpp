/*
 * Finds accounts in the user database by number or by short name. Both searches hand their
 * reentrant C call to look_up, which owns the buffer and the retries and copies the strings out
 * before that buffer goes away. A failed search and an unknown user give the same empty result.
 */
#include "base/users.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

// The database's answer in a buffer of the size the system suggests, grown while it is short.
template <class Lookup> std::optional<UserAccount> look_up(Lookup lookup) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no size to suggest.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too short. Doubling stops once it reaches 1 MiB, and a
        // further ERANGE then counts as no account.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found) {
            return std::nullopt;
        }
        return UserAccount{found->pw_name, found->pw_uid, found->pw_gid,
                           found->pw_dir ? found->pw_dir : ""};
    }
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

} // namespace morvane
