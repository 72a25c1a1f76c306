// Stand-in for macOS osascript, for the scripts the launcher runs:
//   tell application id "ID" to quit
//       ends (SIGTERM) every process of the user's running a program from inside a bundle with
//       that identifier
//   tell application "Finder" to delete (POSIX file "PATH" as alias)
//       moves the item into the user's Trash under a free name, across volumes if need be
//   POSIX path of (choose folder with prompt "PROMPT")
//       shows the desktop's folder dialog and prints the chosen folder
//   on run argv / display notification (item 2 of argv) with title (item 1 of argv) / end run
//       TITLE TEXT: the desktop's notification (notify-send) where there is one; the line is
//       also written on standard output
#include "app/paths.h"
#include "base/path_rules.h"
#include "catalogue/bundle.h"
#include "install/tool_runner.h"
#include "install/trash.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace morvane;

namespace {

// Reads `prefix`, a double-quoted AppleScript string and `suffix`, which must make up the whole
// script; returns the string's value.
std::optional<std::string> quoted_argument(std::string_view script, std::string_view prefix,
                                           std::string_view suffix) {
    if (!script.starts_with(prefix)) {
        return std::nullopt;
    }
    script.remove_prefix(prefix.size());
    std::string value;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '\\' && i + 1 < script.size()) {
            value += script[++i];
        } else if (c == '"') {
            return script.substr(i + 1) == suffix ? std::optional(value) : std::nullopt;
        } else {
            value += c;
        }
    }
    return std::nullopt;
}

// A shell of the system's own folders, which runs the script it is given.
bool is_system_shell(const fs::path& program) {
    const std::string name = program.filename();
    const std::string folder = program.parent_path();
    return (folder == "/bin" || folder == "/usr/bin") &&
           (name == "sh" || name == "dash" || name == "bash" || name == "zsh");
}

// Every file a process runs from, as the launcher counts them: its executable, and for a script
// run by a shell of the system the script, where it really lies. A process that has ended (a
// zombie) runs nothing.
std::vector<fs::path> program_paths(const fs::path& process) {
    std::vector<fs::path> paths;
    std::error_code error;
    const fs::path exe = fs::read_symlink(process / "exe", error);
    if (error) {
        return paths;
    }
    paths.push_back(exe);
    std::ifstream cmdline(process / "cmdline", std::ios::binary);
    std::string interpreter, script;
    if (is_system_shell(exe) && std::getline(cmdline, interpreter, '\0') &&
        std::getline(cmdline, script, '\0') && script.starts_with('/')) {
        if (const fs::path resolved = fs::canonical(script, error); !error) {
            paths.push_back(resolved);
        }
    }
    return paths;
}

bool runs_from_bundle(const fs::path& process, const std::string& bundle_id) {
    for (const fs::path& program : program_paths(process)) {
        for (fs::path folder = program.parent_path(); folder.has_relative_path();
             folder = folder.parent_path()) {
            if (file_extension(folder) != "app") {
                continue;
            }
            const auto info = read_bundle_info(folder);
            if (info && info->bundle_id == bundle_id) {
                return true;
            }
        }
    }
    return false;
}

int quit_application(const std::string& bundle_id) {
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
            continue;
        }
        // As on a Mac, the app is asked to quit in this user's session only: another user's
        // copy is reached by running the script as that user.
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::getuid()) {
            continue;
        }
        if (runs_from_bundle(entry.path(), bundle_id)) {
            ::kill(std::stoi(pid), SIGTERM);
        }
    }
    return 0;
}

int delete_to_trash(const fs::path& item) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(item, error))) {
        std::fprintf(stderr, "Finder : %s est introuvable.\n", item.c_str());
        return 1;
    }
    const fs::path trash = trash_dir(RunScope::user());
    fs::create_directories(trash, error);
    const fs::path place = free_trash_place(trash, file_name(item).value_or("sans titre"));
    fs::rename(item, place, error);
    if (error == std::errc::cross_device_link) {
        error.clear();
        fs::copy(item, place, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (!error) {
            fs::remove_all(item, error);
        }
    }
    if (error) {
        std::fprintf(stderr, "Finder : %s ne peut pas aller à la Corbeille (%s).\n", item.c_str(),
                     error.message().c_str());
        return 1;
    }
    return 0;
}

int choose_folder(const std::string& prompt) {
    const Result<ToolOutput> dialog =
        run_tool({"zenity", {"--file-selection", "--directory", "--title=" + prompt}});
    if (!dialog || !dialog->exit_ok) {
        std::fprintf(stderr, "osascript : choix annulé.\n");
        return 1;
    }
    std::fputs(dialog->stdout_bytes.c_str(), stdout);
    return 0;
}

} // namespace

// The notification script, its title and text given as its arguments.
int notify(const std::string& title, const std::string& text) {
    std::printf("%s : %s\n", title.c_str(), text.c_str());
    std::error_code error;
    for (const char* folder : {"/usr/bin", "/bin"}) {
        const fs::path program = fs::path(folder) / "notify-send";
        if (fs::exists(program, error)) {
            run_tool({program, {"--", title, text}});
            break;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 9 && std::string_view(argv[1]) == "-e" &&
        std::string_view(argv[2]) == "on run argv" && std::string_view(argv[3]) == "-e" &&
        std::string_view(argv[4]) ==
            "display notification (item 2 of argv) with title (item 1 of argv)" &&
        std::string_view(argv[5]) == "-e" && std::string_view(argv[6]) == "end run") {
        return notify(argv[7], argv[8]);
    }
    if (argc != 3 || std::string_view(argv[1]) != "-e") {
        std::fprintf(stderr, "usage: osascript -e SCRIPT\n");
        return 64;
    }
    const std::string_view script = argv[2];
    if (auto id = quoted_argument(script, "tell application id \"", " to quit")) {
        return quit_application(*id);
    }
    if (auto path = quoted_argument(script, "tell application \"Finder\" to delete (POSIX file \"",
                                    " as alias)")) {
        return delete_to_trash(*path);
    }
    if (auto prompt = quoted_argument(script, "POSIX path of (choose folder with prompt \"", ")")) {
        return choose_folder(*prompt);
    }
    std::fprintf(stderr, "osascript : script non pris en charge : %s\n", argv[2]);
    return 1;
}
