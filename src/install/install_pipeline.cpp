#include "install/install_pipeline.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/embedded_data.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "catalogue/app_entry.h"
#include "install/tools.h"
#include "install/trash.h"
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace morvane {
namespace {

using std::chrono::milliseconds;

constexpr auto quit_timeout = std::chrono::seconds(10);
constexpr auto quit_poll_interval = milliseconds(250);
constexpr auto relaunch_grace = milliseconds(300);

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool exists_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The running launcher is the copy at `destination`: replacing it means relaunching.
bool replaces_running_launcher(const std::string& bundle_id, const fs::path& destination) {
    if (bundle_id != launcher_bundle_id) {
        return false;
    }
    const auto executable = platform::running_executable_path();
    return executable && path_starts_with(*executable, destination);
}

[[noreturn]] void relaunch(const fs::path& destination) {
    log_line("Launcher mis à jour : relance de la nouvelle version");
    start_tool(tools::relaunch_after_delay(destination));
    std::this_thread::sleep_for(relaunch_grace);
    // Other threads may still be running: end at once, without running destructors under them.
    std::_Exit(0);
}

} // namespace

Result<fs::path> install_bundle(const fs::path& source, const std::string& name,
                                const std::string& bundle_id, const std::string& executable,
                                const std::optional<fs::path>& installed_path,
                                const fs::path& install_setting) {
    if (!is_safe_file_name(name)) {
        return Fail{refused_name_text(name)};
    }
    const fs::path destination =
        installed_path ? *installed_path
                       : choose_install_folder(bundle_id, install_setting) / (name + ".app");
    const auto folder = parent_folder(destination);
    if (!folder) {
        return Fail{"destination invalide"};
    }

    const bool relaunch_after = replaces_running_launcher(bundle_id, destination);
    bool reopen_after = false;
    if (!relaunch_after && app_is_running(executable)) {
        if (!quit_app(bundle_id, executable)) {
            return Fail{name + " ne se ferme pas : la quitter puis recommencer."};
        }
        reopen_after = true;
    }

    const fs::path staging = *folder / ("." + name + ".app.morvane");
    remove_quietly(staging);
    const Result<ToolOutput> copy = run_tool(tools::copy_bundle(source, staging));
    if (!copy) {
        return Fail{"ditto : " + copy.error()};
    }
    if (!copy->exit_ok) {
        remove_quietly(staging);
        return Fail{"copie impossible : " + tool_text(copy->stderr_bytes)};
    }

    if (exists_at(destination)) {
        if (const Status trashed = move_to_trash(destination); !trashed) {
            remove_quietly(staging);
            return Fail{"l'ancienne version ne part pas à la Corbeille : " + trashed.error()};
        }
    }
    if (std::rename(staging.c_str(), destination.c_str()) != 0) {
        return Fail{"mise en place : " + system_error_text(errno)};
    }

    run_tool(tools::clear_quarantine(destination));
    run_tool(tools::register_bundle(destination));
    log_line("installé : " + path_text(source) + " → " + path_text(destination));
    if (reopen_after) {
        open_bundle(destination);
    }
    if (relaunch_after) {
        relaunch(destination);
    }
    return destination;
}

fs::path choose_install_folder(const std::string& bundle_id, const fs::path& install_setting) {
    if (bundle_id == launcher_bundle_id) {
        const fs::path applications = applications_dir();
        return folder_is_writable(applications) ? applications : home_applications_dir();
    }
    std::error_code ignored;
    fs::create_directories(install_setting, ignored);
    fs::path folder = install_setting;
    if (!fs::is_directory(install_setting, ignored) || !folder_is_writable(install_setting)) {
        folder = personal_suite_dir();
        fs::create_directories(folder, ignored);
    }
    set_suite_folder_icon(folder);
    return folder;
}

bool folder_is_writable(const fs::path& folder) {
    const fs::path probe = folder / (".morvane_essai_" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

void set_suite_folder_icon(const fs::path& folder) {
    std::error_code error;
    if (file_name(folder) != suite_folder_name || !fs::is_directory(folder, error) ||
        exists_at(folder / "Icon\r")) {
        return;
    }
    const bool set = platform::set_folder_icon(folder, embedded::suite_folder_png());
    log_line("icône Morvane sur " + path_text(folder) + " : " + (set ? "posée" : "refusée"));
}

bool app_is_running(const std::string& executable) {
    if (executable.empty()) {
        return false;
    }
    const Result<ToolOutput> found = run_tool(tools::find_running(executable));
    return found && found->exit_ok;
}

bool quit_app(const std::string& bundle_id, const std::string& executable) {
    run_tool(tools::ask_app_to_quit(bundle_id));
    const auto asked = std::chrono::steady_clock::now();
    for (;;) {
        if (!app_is_running(executable)) {
            return true;
        }
        if (std::chrono::steady_clock::now() - asked > quit_timeout) {
            return false;
        }
        std::this_thread::sleep_for(quit_poll_interval);
    }
}

void open_bundle(const fs::path& bundle) {
    start_tool(tools::open_app(bundle));
}

} // namespace morvane
