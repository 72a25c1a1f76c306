#include "install/install_pipeline.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/embedded_data.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "base/users.h"
#include "catalogue/app_entry.h"
#include "enligne/unpacked_check.h"
#include "install/front_placement.h"
#include "install/previous_versions.h"
#include "install/readable_copy.h"
#include "install/running_apps.h"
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

constexpr auto relaunch_grace = milliseconds(300);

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

// The install folder, held open by the install: the superuser's only when nobody else can change
// it, and each folder above it.
Result<Descriptor> open_install_folder(const fs::path& folder, const RunScope& scope) {
    return scope.for_the_system() ? open_protected_folder(folder) : open_folder(folder);
}

// Puts the staged copy in place of `destination_name` in the open install folder. An installed
// copy is swapped with it in one step, so that a whole bundle stays at the destination whatever
// happens, and only then goes to the Trash; if the Trash refuses it, the swap is undone. A file
// system that cannot swap gets the old road: the installed copy to the Trash, then the staged
// one renamed into place.
Status put_in_place(int folder, const fs::path& destination, const StagingFolder& staging,
                    const std::string& copy_name, const InstallRequest& request) {
    // The replaced copy goes to the Trash, or is kept to be put back (the station tool's).
    const auto let_go = [&](int from, const std::string& item, const fs::path& shown) {
        return request.options.keep_replaced
                   ? keep_previous_version(from, item, shown, request.bundle_id,
                                           request.options.scope)
                   : move_to_trash_at(from, item, shown, request.options.scope);
    };
    const std::string name = destination.filename().native();
    if (!status_at(folder, name)) {
        if (::renameat(staging.fd.get(), copy_name.c_str(), folder, name.c_str()) != 0) {
            return Fail{"mise en place : " + system_error_text(errno)};
        }
        return success();
    }
    const int exchanged =
        platform::exchange_at(staging.fd.get(), copy_name.c_str(), folder, name.c_str());
    if (exchanged == 0) {
        if (const Status trashed = let_go(staging.fd.get(), copy_name, staging.path / copy_name);
            !trashed) {
            // When the swap cannot be undone the new copy stays in place and the old one keeps
            // its staging name: the next install sends it to the Trash.
            platform::exchange_at(staging.fd.get(), copy_name.c_str(), folder, name.c_str());
            return trash_failure(trashed);
        }
        return success();
    }
    if (!cannot_exchange(exchanged)) {
        return Fail{"mise en place : " + system_error_text(exchanged)};
    }
    if (const Status trashed = let_go(folder, name, destination); !trashed) {
        return trash_failure(trashed);
    }
    if (::renameat(staging.fd.get(), copy_name.c_str(), folder, name.c_str()) != 0) {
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
        return Fail{system_error_text(error.value())};
    }
    if (!fs::is_directory(fs::symlink_status(resolved, error))) {
        return Fail{"pas un dossier d'app : " + path_text(source)};
    }
    return resolved;
}

// Copies the source bundle into the staging folder, which the copy is made in by its name. The
// superuser copies a source someone else could change as that someone could read it.
Result<StagedBundle> copy_source(const fs::path& source, const StagingFolder& staging,
                                 const fs::path& copy, const std::string& executable,
                                 const RunScope& scope) {
    const Result<fs::path> resolved = resolve_source(source);
    if (!resolved) {
        return Fail{"copie impossible : " + resolved.error()};
    }
    if (scope.for_the_system()) {
        if (const std::optional<OtherHands> hands = first_other_hands(source)) {
            const std::string owner = hands->others_write ? "tous" : user_name(hands->owner);
            log_line("source qui n'est pas au superutilisateur : " + path_text(source) + " (à " +
                     owner + ") : copie de ce que " + owner + " peut lire");
            const Status copied =
                copy_readable_by(*resolved, reader_for(hands->owner, hands->others_write),
                                 staging.fd.get(), copy.filename().native());
            if (!copied) {
                return Fail{"copie impossible : " + copied.error()};
            }
            return StagedBundle{executable};
        }
    }
    ToolCommand command = tools::copy_bundle(*resolved, copy.filename());
    command.working_folder = staging.fd.get();
    const Result<ToolOutput> copied = run_tool(command);
    if (!copied) {
        return Fail{"ditto : " + copied.error()};
    }
    if (!copied->exit_ok) {
        return Fail{"copie impossible : " + tool_text(copied->stderr_bytes)};
    }
    return StagedBundle{executable};
}

// Whatever the stager made, or the source became between the list and the copy, what is put in
// place is a real bundle folder of this user's (or the system's), that nobody else can write
// to, with nothing in it that reaches outside, cleared of its quarantine while it is still in a
// folder only this user can write in.
Status judge_staged_copy(const StagingFolder& staging, const fs::path& copy,
                         const RunScope& scope) {
    const CopyOwner owner = scope.for_the_system() ? CopyOwner::System : CopyOwner::RunningUser;
    if (Status sealed = seal_staged_copy(staging.fd.get(), copy.filename().native(), owner);
        !sealed) {
        return sealed;
    }
    if (Status judged = check_tree(staging.fd.get(), {}); !judged) {
        return judged;
    }
    ToolCommand clear = tools::clear_quarantine(copy.filename());
    clear.working_folder = staging.fd.get();
    run_tool(clear);
    return success();
}

} // namespace

Result<fs::path> install_bundle(const fs::path& source, const std::string& name,
                                const std::string& bundle_id, const std::string& executable,
                                const std::optional<fs::path>& installed_path,
                                const fs::path& install_setting, const InstallOptions& options,
                                const std::string& change) {
    const Stager copy = [&](const StagingFolder& staging, const fs::path& staged) {
        return copy_source(source, staging, staged, executable, options.scope);
    };
    return install_staged(copy, {.name = name,
                                 .bundle_id = bundle_id,
                                 .executable = executable,
                                 .installed_path = installed_path,
                                 .install_setting = install_setting,
                                 .source_text = path_text(source),
                                 .close_first = true,
                                 .options = options,
                                 .change = change,
                                 .folder_source = source});
}

Result<fs::path> copy_bundle_ahead(const fs::path& source, const std::string& name,
                                   const std::string& bundle_id, const std::string& executable,
                                   const fs::path& ahead, const std::string& change,
                                   const RunScope& scope) {
    const Stager copy = [&](const StagingFolder& staging, const fs::path& staged) {
        return copy_source(source, staging, staged, executable, scope);
    };
    return install_staged(copy, {.name = name,
                                 .bundle_id = bundle_id,
                                 .executable = executable,
                                 .source_text = path_text(source),
                                 .options = {.scope = scope},
                                 .change = change,
                                 .ahead = ahead,
                                 .folder_source = source});
}

Result<fs::path> install_staged(const Stager& stage, const InstallRequest& request) {
    // The superuser's worker may write nothing of the system's: the privileged part puts its
    // copy in place, once it has checked it against the version it verified.
    if (request.options.scope.by_worker) {
        return place_through_front(stage, request);
    }
    const std::string& name = request.name;
    if (!is_safe_file_name(name)) {
        return Fail{refused_name_text(name)};
    }
    const fs::path destination =
        request.ahead ? *request.ahead
        : request.installed_path
            ? *request.installed_path
            : prepare_install_folder(request.bundle_id, request.install_setting,
                                     request.options.scope) /
                  (name + ".app");
    const auto folder = parent_folder(destination);
    const auto destination_name = file_name(destination);
    if (!folder || !destination_name) {
        return Fail{"destination invalide"};
    }
    // From here on, nothing inside the install folder is looked up by its path again.
    const Result<Descriptor> held = open_install_folder(*folder, request.options.scope);
    if (!held) {
        return Fail{"copie impossible : " + held.error()};
    }
    const int install_folder = held->get();
    const bool ahead = request.ahead.has_value();

    const bool relaunch_after = !ahead && request.options.may_relaunch &&
                                replaces_running_launcher(request.bundle_id, destination);
    Reopening reopening;
    if (!ahead && !relaunch_after && request.close_first) {
        const Result<Reopening> closed = close_app(
            request.name, request.bundle_id, request.installed_path.has_value(), destination,
            request.options.open_app, request.deferred_text, request.options.scope);
        if (!closed) {
            return closed.failure();
        }
        reopening = *closed;
    }

    // The copy is staged under the destination's own name, inside a hidden folder beside it:
    // the old copy, swapped into its place, then goes to the Trash under its own name, whether
    // it is renamed there or handed to the Finder.
    clear_leftover_staging(install_folder, *folder, name, request.options.scope, *destination_name);
    const Result<StagingFolder> staging = make_staging_folder(install_folder, *folder, name);
    if (!staging) {
        return Fail{"copie impossible : " + staging.error()};
    }
    const fs::path copy = staging->path / *destination_name;
    const auto give_up = [&](const Fail& failure) -> Result<fs::path> {
        discard_staging_folder(install_folder, *staging);
        return failure;
    };
    const Result<StagedBundle> staged = stage(*staging, copy);
    if (!staged) {
        return give_up(staged.failure());
    }
    if (Status judged = judge_staged_copy(*staging, copy, request.options.scope); !judged) {
        log_line("copie refusée : " + request.source_text + " : " + judged.error());
        return give_up(Fail{"copie refusée : " + judged.error()});
    }
    if (!ahead && !relaunch_after && !request.close_first) {
        const Result<Reopening> closed = close_app(
            request.name, request.bundle_id, request.installed_path.has_value(), destination,
            request.options.open_app, request.deferred_text, request.options.scope);
        if (!closed) {
            return give_up(closed.failure());
        }
        reopening = *closed;
    }
    // The staging folder's name must still lead to the folder the copy was made and judged in:
    // what the name leads to otherwise was made by someone else.
    if (!staging_folder_in_place(install_folder, *staging)) {
        log_line("copie refusée : " + path_text(staging->path) + " a été déplacé");
        return give_up(Fail{"copie refusée : le dossier de travail a été déplacé"});
    }
    if (ahead) {
        // The copy fetched before is superseded: this one takes its place.
        if (status_at(install_folder, *destination_name)) {
            if (const int removed = remove_tree_at(install_folder, *destination_name);
                removed != 0) {
                return give_up(Fail{"copie préparée : " + system_error_text(removed)});
            }
        }
        if (::renameat(staging->fd.get(), destination_name->c_str(), install_folder,
                       destination_name->c_str()) != 0) {
            return give_up(Fail{"copie préparée : " + system_error_text(errno)});
        }
        discard_staging_folder(install_folder, *staging);
        log_line("préparé : " + (request.change.empty() ? "" : request.change + " : ") +
                 request.source_text + " → " + path_text(destination));
        return destination;
    }
    if (const Status placed =
            put_in_place(install_folder, destination, *staging, *destination_name, request);
        !placed) {
        return give_up(placed.failure());
    }
    discard_staging_folder(install_folder, *staging);

    run_tool(tools::register_bundle(destination));
    log_line("installé : " + (request.change.empty() ? "" : request.change + " : ") +
             request.source_text + " → " + path_text(destination));
    reopen(reopening, destination);
    if (relaunch_after) {
        relaunch(destination);
    }
    return destination;
}

fs::path install_folder_for(const std::string& bundle_id, const fs::path& install_setting,
                            const InstallFolderAccess& access, const RunScope& scope) {
    // The superuser installs where the system's apps go, or nowhere: a home folder is a user's.
    const bool personal = !scope.for_the_system();
    if (bundle_id == launcher_bundle_id) {
        return access.applications_writable || !personal ? applications_dir()
                                                         : home_applications_dir();
    }
    return access.setting_usable || !personal ? install_setting : personal_suite_dir();
}

InstallFolderAccess look_at_install_folders(const fs::path& install_setting) {
    return {.applications_writable = permits_writing(applications_dir()),
            .setting_usable = permits_writing(nearest_existing(install_setting))};
}

fs::path prepare_install_folder(const std::string& bundle_id, const fs::path& install_setting,
                                const RunScope& scope) {
    if (scope.by_worker) {
        return install_folder_for(bundle_id, install_setting, {}, scope); // the front makes it
    }
    if (scope.for_the_system()) {
        // The superuser makes its folders only where nobody else can change them; one that
        // cannot be used fails the install as it is opened, naming why.
        if (bundle_id != launcher_bundle_id && open_protected_folder(install_setting, true)) {
            set_suite_folder_icon(install_setting);
        }
        return install_folder_for(bundle_id, install_setting, {}, scope);
    }
    if (bundle_id == launcher_bundle_id) {
        // Neither created nor given an icon: the launcher stays alone where it is put.
        return install_folder_for(bundle_id, install_setting,
                                  {.applications_writable = folder_is_writable(applications_dir())},
                                  scope);
    }
    std::error_code ignored;
    fs::create_directories(install_setting, ignored);
    const bool usable =
        fs::is_directory(install_setting, ignored) && folder_is_writable(install_setting);
    const fs::path folder =
        install_folder_for(bundle_id, install_setting, {.setting_usable = usable}, scope);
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
        fs::exists(fs::symlink_status(folder / "Icon\r", error))) {
        return;
    }
    const bool set = platform::set_folder_icon(folder, embedded::suite_folder_png());
    log_line("icône Morvane sur " + path_text(folder) + " : " + (set ? "posée" : "refusée"));
}

} // namespace morvane
