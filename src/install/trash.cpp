#include "install/trash.h"

#include "app/paths.h"
#include "base/path_rules.h"
#include "install/tools.h"

#include <cstdio>
#include <system_error>

namespace morvane {

fs::path free_trash_place(const fs::path& trash, const std::string& item_name) {
    fs::path candidate = trash / item_name;
    constexpr std::string_view suffix = ".app";
    std::string base = item_name;
    if (base.size() >= suffix.size() &&
        base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
        base.resize(base.size() - suffix.size());
    }
    std::error_code error;
    for (unsigned counter = 2; fs::exists(fs::symlink_status(candidate, error)); ++counter) {
        candidate = trash / (base + " " + std::to_string(counter) + ".app");
    }
    return candidate;
}

std::string refused_name_text(const std::string& name) {
    return "Nom de fichier refusé : « " + name + " »";
}

Status move_to_trash(const fs::path& bundle) {
    const std::string name = path_text(file_name(bundle).value_or(""));
    if (!is_safe_file_name(name)) {
        return Fail{refused_name_text(name)};
    }
    const fs::path place = free_trash_place(trash_dir(), name);
    if (std::rename(bundle.c_str(), place.c_str()) == 0) {
        return success();
    }
    // Another volume, or the rename was refused: the Finder knows how to trash it anyway.
    const Result<ToolOutput> finder = run_tool(tools::finder_delete(bundle));
    if (!finder) {
        return Fail{finder.error()};
    }
    if (!finder->exit_ok) {
        return Fail{tool_text(finder->stderr_bytes)};
    }
    return success();
}

} // namespace morvane
