#include "install/install_pipeline.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/embedded_data.h"
#include "base/files.h"
#include "base/path_rules.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/app_entry.h"
#include "enligne/unpacked_check.h"
#include "install/staging.h"
#include "install/tools.h"
#include "install/trash.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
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

// ".morvane_essai_", the process id, and 64 random bits. The bits only keep others from
// planting something at the name in advance (O_EXCL is what keeps the probe safe), so a clock
// serves when the system has no random source.
std::string probe_file_name() {
    std::uint64_t bits = 0;
    try {
        std::random_device random;
        bits = static_cast<std::uint64_t>(random()) << 32 | random();
    } catch (const std::exception&) {
        bits =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return ".morvane_essai_" + std::to_string(::getpid()) + "_" + hex;
}

// The folder itself, or the nearest of its parents that exists: what a creation of the folder
// would write in.
fs::path nearest_existing(fs::path folder) {
    std::error_code error;
    while (!fs::exists(fs::symlink_status(folder, error)) && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

// Whether the permissions let this user create files in the folder. Only a look: the probe of
// folder_is_writable is what an install relies on.
bool permits_writing(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

[[noreturn]] void relaunch(const fs::path& destination) {
    log_line("Launcher mis à jour : relance de la nouvelle version");
    start_tool(tools::relaunch_after_delay(destination));
    std::this_thread::sleep_for(relaunch_grace);
    // Other threads may still be running: end at once, without running destructors under them.
    std::_Exit(0);
}

Status trash_failure(const Status& trashed) {
    return Fail{"l'ancienne version ne part pas à la Corbeille : " + trashed.error()};
}

bool cannot_exchange(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Puts the staged copy at the destination. An installed copy is swapped with it in one step, so
// that a whole bundle stays at the destination whatever happens, and only then goes to the
// Trash; if the Trash refuses it, the swap is undone. A file system that cannot swap gets the
// old road: the installed copy to the Trash, then the staged one renamed into place.
Status put_in_place(const fs::path& staging, const fs::path& destination) {
    const fs::path staging_folder = staging.parent_path();
    if (!exists_at(destination)) {
        if (std::rename(staging.c_str(), destination.c_str()) != 0) {
            return Fail{"mise en place : " + system_error_text(errno)};
        }
        return success();
    }
    const int exchanged = platform::exchange_paths(staging, destination);
    if (exchanged == 0) {
        if (const Status trashed = move_to_trash(staging); !trashed) {
            // When the swap cannot be undone the new copy stays in place and the old one keeps
            // its staging name: the next install sends it to the Trash.
            if (platform::exchange_paths(staging, destination) == 0) {
                remove_quietly(staging_folder);
            }
            return trash_failure(trashed);
        }
        return success();
    }
    if (!cannot_exchange(exchanged)) {
        return Fail{"mise en place : " + system_error_text(exchanged)};
    }
    if (const Status trashed = move_to_trash(destination); !trashed) {
        remove_quietly(staging_folder);
        return trash_failure(trashed);
    }
    if (std::rename(staging.c_str(), destination.c_str()) != 0) {
        return Fail{"mise en place : " + system_error_text(errno)};
    }
    return success();
}

// The source bundle, resolved once: a source folder may hold links to bundles elsewhere (a
// developer's build folder), and what is installed is then a copy of what the link led to.
Result<fs::path> resolve_source(const fs::path& source) {
    std::error_code error;
    const fs::path resolved = fs::canonical(source, error);
    if (error) {
        return Fail{error.message()};
    }
    if (!fs::is_directory(fs::symlink_status(resolved, error))) {
        return Fail{"pas un dossier d'app : " + path_text(source)};
    }
    return resolved;
}

// Copies the source bundle into the staging folder.
Result<StagedBundle> copy_source(const fs::path& source, const fs::path& copy,
                                 const std::string& executable) {
    const Result<fs::path> resolved = resolve_source(source);
    if (!resolved) {
        return Fail{"copie impossible : " + resolved.error()};
    }
    const Result<ToolOutput> copied = run_tool(tools::copy_bundle(*resolved, copy));
    if (!copied) {
        return Fail{"ditto : " + copied.error()};
    }
    if (!copied->exit_ok) {
        return Fail{"copie impossible : " + tool_text(copied->stderr_bytes)};
    }
    return StagedBundle{executable};
}

// Whatever the stager made, or the source became between the list and the copy, what is put in
// place is a real bundle folder of this user's, that nobody else can write to, with nothing in
// it that reaches outside.
Status judge_staged_copy(const fs::path& staging_folder, const fs::path& copy) {
    if (Status sealed = seal_staged_copy(copy); !sealed) {
        return sealed;
    }
    return check_tree(staging_folder, {});
}

// Asks the running app to quit; whether it must be reopened once the new copy is in place.
Result<bool> close_app(const std::string& name, const std::string& bundle_id,
                       const std::string& executable) {
    if (!app_is_running(executable)) {
        return false;
    }
    if (!quit_app(bundle_id, executable)) {
        return Fail{name + " ne se ferme pas : la quitter puis recommencer."};
    }
    return true;
}

} // namespace

Result<fs::path> install_bundle(const fs::path& source, const std::string& name,
                                const std::string& bundle_id, const std::string& executable,
                                const std::optional<fs::path>& installed_path,
                                const fs::path& install_setting, bool may_relaunch) {
    const Stager copy = [&](const fs::path&, const fs::path& staged) {
        return copy_source(source, staged, executable);
    };
    return install_staged(copy, {name, bundle_id, executable, installed_path, install_setting,
                                 path_text(source), true, may_relaunch});
}

Result<fs::path> install_staged(const Stager& stage, const InstallRequest& request) {
    const std::string& name = request.name;
    if (!is_safe_file_name(name)) {
        return Fail{refused_name_text(name)};
    }
    const fs::path destination =
        request.installed_path
            ? *request.installed_path
            : prepare_install_folder(request.bundle_id, request.install_setting) / (name + ".app");
    const auto folder = parent_folder(destination);
    const auto destination_name = file_name(destination);
    if (!folder || !destination_name) {
        return Fail{"destination invalide"};
    }

    const bool relaunch_after =
        request.may_relaunch && replaces_running_launcher(request.bundle_id, destination);
    bool reopen_after = false;
    if (!relaunch_after && request.close_first) {
        const Result<bool> closed = close_app(name, request.bundle_id, request.executable);
        if (!closed) {
            return Fail{closed.error()};
        }
        reopen_after = *closed;
    }

    // The copy is staged under the destination's own name, inside a hidden folder beside it:
    // the old copy, swapped into its place, then goes to the Trash under its own name, whether
    // it is renamed there or handed to the Finder.
    clear_leftover_staging(*folder, name, *destination_name);
    const Result<fs::path> staging_folder = make_staging_folder(*folder, name);
    if (!staging_folder) {
        return Fail{"copie impossible : " + staging_folder.error()};
    }
    const fs::path staging = *staging_folder / *destination_name;
    const Result<StagedBundle> staged = stage(*staging_folder, staging);
    if (!staged) {
        remove_quietly(*staging_folder);
        return Fail{staged.error()};
    }
    if (Status judged = judge_staged_copy(*staging_folder, staging); !judged) {
        log_line("copie refusée : " + request.source_text + " : " + judged.error());
        remove_quietly(*staging_folder);
        return Fail{"copie refusée : " + judged.error()};
    }
    if (!relaunch_after && !request.close_first) {
        const Result<bool> closed = close_app(name, request.bundle_id, staged->executable);
        if (!closed) {
            remove_quietly(*staging_folder);
            return Fail{closed.error()};
        }
        reopen_after = *closed;
    }
    if (const Status placed = put_in_place(staging, destination); !placed) {
        return Fail{placed.error()};
    }
    std::error_code ignored;
    fs::remove(*staging_folder, ignored);

    run_tool(tools::clear_quarantine(destination));
    run_tool(tools::register_bundle(destination));
    log_line("installé : " + request.source_text + " → " + path_text(destination));
    if (reopen_after) {
        open_bundle(destination);
    }
    if (relaunch_after) {
        relaunch(destination);
    }
    return destination;
}

fs::path install_folder_for(const std::string& bundle_id, const fs::path& install_setting,
                            const InstallFolderAccess& access) {
    if (bundle_id == launcher_bundle_id) {
        return access.applications_writable ? applications_dir() : home_applications_dir();
    }
    return access.setting_usable ? install_setting : personal_suite_dir();
}

InstallFolderAccess look_at_install_folders(const fs::path& install_setting) {
    return {.applications_writable = permits_writing(applications_dir()),
            .setting_usable = permits_writing(nearest_existing(install_setting))};
}

fs::path prepare_install_folder(const std::string& bundle_id, const fs::path& install_setting) {
    if (bundle_id == launcher_bundle_id) {
        // Neither created nor given an icon: the launcher stays alone where it is put.
        return install_folder_for(
            bundle_id, install_setting,
            {.applications_writable = folder_is_writable(applications_dir())});
    }
    std::error_code ignored;
    fs::create_directories(install_setting, ignored);
    const bool usable =
        fs::is_directory(install_setting, ignored) && folder_is_writable(install_setting);
    const fs::path folder =
        install_folder_for(bundle_id, install_setting, {.setting_usable = usable});
    if (!usable) {
        fs::create_directories(folder, ignored);
    }
    set_suite_folder_icon(folder);
    return folder;
}

bool folder_is_writable(const fs::path& folder) {
    // The folder may be shared with other users: the probe gets a name no one can plant a link
    // or a file at in advance, is created only if nothing is there, never through a link, and
    // is never truncated. A name taken anyway (a leftover, a planted file) is not touched: the
    // next random name is tried.
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const fs::path probe = folder / probe_file_name();
        const int fd =
            ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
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
    const std::size_t kept = platform::process_name_limit();
    if (executable.size() <= kept) {
        const Result<ToolOutput> found = run_tool(tools::find_running(executable));
        return found && found->exit_ok;
    }
    // The system cut the process name, perhaps inside a character: the whole characters it
    // kept pick the candidates, the program's path in their command line tells them apart.
    const Result<ToolOutput> named =
        run_tool(tools::find_running_name_start(utf8_prefix(executable, kept)));
    if (!named || !named->exit_ok) {
        return false;
    }
    const Result<ToolOutput> running = run_tool(tools::find_running_program(executable));
    if (!running || !running->exit_ok) {
        return false;
    }
    const std::vector<std::string> candidates = tools::process_ids(*named);
    for (const std::string& id : tools::process_ids(*running)) {
        if (std::find(candidates.begin(), candidates.end(), id) != candidates.end()) {
            return true;
        }
    }
    return false;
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
