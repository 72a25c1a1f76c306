#include "platform/platform.h"

#include <cctype>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::platform {

std::vector<OwnProcess> own_processes() {
    constexpr std::size_t most_arguments = 4;
    std::vector<OwnProcess> processes;
    const uid_t user = ::getuid();
    std::error_code error;
    for (std::filesystem::directory_iterator listing("/proc", error), end; !error && listing != end;
         listing.increment(error)) {
        const std::string pid = listing->path().filename().native();
        struct stat info {};
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) ||
            ::stat(listing->path().c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        OwnProcess process;
        std::getline(std::ifstream(listing->path() / "comm"), process.name);
        std::ifstream command_line(listing->path() / "cmdline", std::ios::binary);
        for (std::string argument; process.arguments.size() < most_arguments &&
                                   std::getline(command_line, argument, '\0');) {
            process.arguments.push_back(argument);
        }
        if (!process.name.empty()) {
            processes.push_back(std::move(process));
        }
    }
    return processes;
}

} // namespace morvane::platform
