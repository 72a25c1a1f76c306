// Stand-in for macOS launchctl, as the superuser's agent uses it:
//   launchctl asuser UID PROGRAM ARGUMENTS…
//       runs the program in the login session of that user (on Linux there is no per-user
//       bootstrap to join: the program simply runs); a program of the macOS tool table runs as
//       its own stand-in
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "asuser") != 0) {
        std::fprintf(stderr, "usage: launchctl asuser UID PROGRAM [ARGUMENTS…]\n");
        return 64;
    }
    const std::string program = morvane::platform::native_tool_program(argv[3]);
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    for (int i = 4; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "launchctl : %s : %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
