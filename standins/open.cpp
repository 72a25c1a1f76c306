// Stand-in for macOS open, the three ways the launcher uses it:
//   open BUNDLE       start the bundle's program (its CFBundleExecutable)
//   open -n BUNDLE    the same: on Linux every start is a new instance
//   open -R BUNDLE    show the folder holding the bundle in the desktop's file manager, if any
// The program is started in a session of its own and is not waited for.
#include "base/path_rules.h"
#include "catalogue/bundle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace morvane;

namespace {

int start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid;
    const int error =
        posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "open : %s : %s\n", program.c_str(), std::strerror(error));
        return 1;
    }
    return 0;
}

int open_bundle(const fs::path& bundle) {
    const auto info = read_bundle_info(bundle);
    if (!info || !is_safe_file_name(info->executable)) {
        std::fprintf(stderr, "open : %s n'est pas une app lisible.\n", bundle.c_str());
        return 1;
    }
    return start_detached((bundle / "Contents" / "MacOS" / info->executable).native(), {});
}

int reveal(const fs::path& bundle) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::system("command -v xdg-open >/dev/null 2>&1") != 0) {
        return 0;
    }
    return start_detached("xdg-open", {parent_folder(bundle).value_or("/").native()});
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view option = argc == 3 ? argv[1] : "";
    if (argc == 2) {
        return open_bundle(argv[1]);
    }
    if (option == "-n") {
        return open_bundle(argv[2]);
    }
    if (option == "-R") {
        return reveal(argv[2]);
    }
    std::fprintf(stderr, "usage: open [-n | -R] BUNDLE\n");
    return 64;
}
