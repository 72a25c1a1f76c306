// Stand-in for sudo, as the superuser's agent uses it:
//   sudo -u #UID -- PROGRAM ARGUMENTS…
//       runs the program as that user (its groups and group, then its id); a program of the
//       macOS tool table runs as its own stand-in
#include "platform/platform.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const std::string_view user = argc > 2 ? argv[2] : "";
    if (argc < 5 || std::strcmp(argv[1], "-u") != 0 || !user.starts_with('#') ||
        std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: sudo -u #UID -- PROGRAM [ARGUMENTS…]\n");
        return 64;
    }
    uid_t uid = 0;
    const auto [end, failure] = std::from_chars(user.data() + 1, user.data() + user.size(), uid);
    if (failure != std::errc() || end != user.data() + user.size()) {
        std::fprintf(stderr, "sudo : utilisateur « %s » illisible\n", argv[2]);
        return 1;
    }
    const passwd* account = ::getpwuid(uid);
    const gid_t gid = account ? account->pw_gid : static_cast<gid_t>(uid);
    const bool became = (account ? ::initgroups(account->pw_name, static_cast<int>(gid))
                                 : ::setgroups(0, nullptr)) == 0 &&
                        ::setgid(gid) == 0 && ::setuid(uid) == 0;
    if (!became) {
        std::fprintf(stderr, "sudo : %s\n", std::strerror(errno));
        return 1;
    }
    const std::string program = morvane::platform::native_tool_program(argv[4]);
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    for (int i = 5; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "sudo : %s : %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
