#include "platform/platform.h"

#include <cctype>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::platform {
namespace {

bool is_process_folder(const std::string& name) {
    return !name.empty() && std::isdigit(static_cast<unsigned char>(name[0]));
}

// A shell of the system's own folders: any other program, whatever its name, runs what it likes
// with the words it is given.
bool is_system_shell(const std::filesystem::path& program) {
    const std::string name = program.filename().native();
    const std::string folder = program.parent_path().native();
    return (folder == "/bin" || folder == "/usr/bin") &&
           (name == "sh" || name == "dash" || name == "bash" || name == "zsh");
}

} // namespace

std::vector<OwnProcess> own_processes() {
    constexpr std::size_t most_arguments = 4;
    std::vector<OwnProcess> processes;
    const uid_t user = ::getuid();
    std::error_code error;
    for (std::filesystem::directory_iterator listing("/proc", error), end; !error && listing != end;
         listing.increment(error)) {
        // The folder's owner stands for the process's user; a process that ended since the listing
        // fails the stat and is skipped.
        struct stat info {};
        if (!is_process_folder(listing->path().filename().native()) ||
            ::stat(listing->path().c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        OwnProcess process;
        std::getline(std::ifstream(listing->path() / "comm"), process.name);
        std::ifstream command_line(listing->path() / "cmdline", std::ios::binary);
        // The words of cmdline are separated by NUL bytes. The count is tested before the read, so
        // a fifth word is never read.
        for (std::string argument; process.arguments.size() < most_arguments &&
                                   std::getline(command_line, argument, '\0');) {
            process.arguments.push_back(argument);
        }
        // The name stays empty when comm could not be read, as when the process has just ended.
        if (!process.name.empty()) {
            processes.push_back(std::move(process));
        }
    }
    return processes;
}

std::vector<RunningProgram> running_programs() {
    std::vector<RunningProgram> running;
    std::error_code error;
    for (std::filesystem::directory_iterator listing("/proc", error), end; !error && listing != end;
         listing.increment(error)) {
        struct stat info {};
        if (!is_process_folder(listing->path().filename().native()) ||
            ::stat(listing->path().c_str(), &info) != 0) {
            continue;
        }
        std::error_code unreadable;
        const std::filesystem::path executable =
            std::filesystem::read_symlink(listing->path() / "exe", unreadable);
        if (unreadable) {
            continue; // another user's, seen by someone other than the superuser, or a kernel's
        }
        RunningProgram process{static_cast<unsigned>(info.st_uid), {executable}};
        // A script run by a shell (the apps a Linux station runs are often scripts): the script
        // is the second word of its command line, counted where it really lies ("…/../.." and
        // links resolved), so that a path that only passes through a bundle is not that app.
        std::ifstream command_line(listing->path() / "cmdline", std::ios::binary);
        std::string interpreter, script;
        if (is_system_shell(executable) && std::getline(command_line, interpreter, '\0') &&
            std::getline(command_line, script, '\0') && script.starts_with('/')) {
            std::error_code unresolved;
            const std::filesystem::path resolved = std::filesystem::canonical(script, unresolved);
            if (!unresolved) {
                process.programs.push_back(resolved);
            }
        }
        running.push_back(std::move(process));
    }
    return running;
}

} // namespace morvane::platform
