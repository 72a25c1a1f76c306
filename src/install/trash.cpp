#include "install/trash.h"

#include "app/paths.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "install/tools.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <system_error>

namespace morvane {
namespace {

// "{name without .app} {n}.app", the first free n from 2, in the open Trash folder.
std::string free_name_at(int trash, const std::string& item_name) {
    constexpr std::string_view suffix = ".app";
    std::string base = item_name;
    if (base.ends_with(suffix)) {
        base.resize(base.size() - suffix.size());
    }
    std::string candidate = item_name;
    // With "Tool.app" and "Tool 2.app" taken, the result is "Tool 3.app". The name is only found
    // free, not reserved.
    for (unsigned counter = 2; status_at(trash, candidate); ++counter) {
        candidate = base + " " + std::to_string(counter) + ".app";
    }
    return candidate;
}

Status through_the_finder(const fs::path& shown) {
    const Result<ToolOutput> finder = run_tool(tools::finder_delete(shown));
    // Two failures are kept apart: osascript could not start, or it ran and the Finder refused, in
    // which case its error stream holds the reason.
    if (!finder) {
        return Fail{finder.error()};
    }
    if (!finder->exit_ok) {
        return Fail{tool_text(finder->stderr_bytes)};
    }
    return success();
}

// A folder of its own in the system's Trash for each item given, named by the time it was given
// ("{seconds}-{random}"): the week is counted from its name, whatever the item's own dates.
Result<Descriptor> new_system_trash_folder(const Descriptor& trash, std::string& name) {
    std::random_device random;
    // Only a name already taken is worth another draw. Any other error ends the loop at once, with
    // errno still describing it for the message below.
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = std::to_string(std::time(nullptr)) + "-" + std::to_string(random() % 1000000);
        if (::mkdirat(trash.get(), name.c_str(), 0700) == 0) {
            return open_folder_at(trash.get(), name);
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return Fail{"Corbeille : " + system_error_text(errno)};
}

// The system's Trash lies in its cache, the superuser's alone: across volumes the item is
// copied there (a path only the superuser can change), then removed where it was.
Status to_system_trash(int folder, const std::string& name, const fs::path& shown) {
    const fs::path system_trash = trash_dir(RunScope::system());
    const Result<Descriptor> trash = open_protected_folder(system_trash, true);
    if (!trash) {
        return Fail{"Corbeille : " + trash.error()};
    }
    std::string dated;
    const Result<Descriptor> place = new_system_trash_folder(*trash, dated);
    if (!place) {
        return Fail{place.error()};
    }
    if (::renameat(folder, name.c_str(), place->get(), name.c_str()) == 0) {
        return success();
    }
    if (errno != EXDEV) {
        return Fail{system_error_text(errno)};
    }
    const Result<ToolOutput> copied =
        run_tool(tools::copy_bundle(shown, system_trash / dated / name));
    if (!copied || !copied->exit_ok) {
        remove_tree_at(trash->get(), dated);
        return Fail{"copie impossible : " +
                    (copied ? tool_text(copied->stderr_bytes) : copied.error())};
    }
    if (const int error = remove_tree_at(folder, name); error != 0) {
        return Fail{system_error_text(error)};
    }
    return success();
}

} // namespace

fs::path free_trash_place(const fs::path& trash, const std::string& item_name) {
    fs::path candidate = trash / item_name;
    constexpr std::string_view suffix = ".app";
    std::string base = item_name;
    if (base.ends_with(suffix)) {
        base.resize(base.size() - suffix.size());
    }
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as taken. When the
    // status cannot be read, the candidate is treated as free and the loop ends.
    for (unsigned counter = 2; fs::exists(fs::symlink_status(candidate, error)); ++counter) {
        candidate = trash / (base + " " + std::to_string(counter) + ".app");
    }
    return candidate;
}

std::string refused_name_text(const std::string& name) {
    return "Nom de fichier refusé : « " + name + " »";
}

Status move_to_trash_at(int folder, const std::string& name, const fs::path& shown,
                        const RunScope& scope) {
    if (!is_safe_file_name(name)) {
        return Fail{refused_name_text(name)};
    }
    if (scope.for_the_system()) {
        return to_system_trash(folder, name, shown);
    }
    if (const Result<Descriptor> trash = open_folder(trash_dir(scope))) {
        const std::string place = free_name_at(trash->get(), name);
        if (::renameat(folder, name.c_str(), trash->get(), place.c_str()) == 0) {
            return success();
        }
    }
    // Another volume, no Trash folder, or the rename was refused: the Finder knows how to trash
    // it anyway.
    return through_the_finder(shown);
}

Status move_to_trash(const fs::path& bundle, const RunScope& scope) {
    const std::optional<std::string> name = file_name(bundle);
    const std::optional<fs::path> parent = parent_folder(bundle);
    if (!name || !parent || !is_safe_file_name(*name)) {
        return Fail{refused_name_text(path_text(name.value_or("")))};
    }
    const Descriptor folder(::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return scope.for_the_system() ? Status(Fail{system_error_text(errno)})
                                      : through_the_finder(bundle);
    }
    return move_to_trash_at(folder.get(), *name, bundle, scope);
}

void empty_system_trash(std::int64_t now_unix_seconds) {
    const Result<Descriptor> trash = open_protected_folder(trash_dir(RunScope::system()));
    if (!trash) {
        return;
    }
    const std::int64_t oldest_kept = now_unix_seconds - system_trash_keeps.count() * 3600;
    for (const std::string& name : list_folder_at(trash->get())) {
        std::int64_t given = 0;
        const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), given);
        if (failure == std::errc() && end != name.data() && end != name.data() + name.size() &&
            *end == '-' && given < oldest_kept) {
            remove_tree_at(trash->get(), name);
        }
    }
}

} // namespace morvane
