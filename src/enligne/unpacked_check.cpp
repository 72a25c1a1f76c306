#include "enligne/unpacked_check.h"

#include "base/text.h"
#include "enligne/link_walk.h"

#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

// App bundles nest some fifteen folders deep, frameworks and node modules included; the walk
// keeps one open folder per level, so a deeper tree is refused rather than followed.
constexpr int deepest_folder = 128;
// The top-level item that holds `relative`, and the names of the folders between it and the
// item itself.
std::pair<std::string, std::vector<std::string>> top_and_folder(const fs::path& relative) {
    std::vector<std::string> names;
    for (const fs::path& part : relative) {
        names.push_back(part.native());
    }
    const std::string top = names.front();
    return {top, std::vector<std::string>(names.begin() + 1, names.end() - 1)};
}

struct HardLinks {
    nlink_t links = 0;
    nlink_t inside = 0;
};

} // namespace

Status check_unpacked_tree(const fs::path& folder, const ArchiveFigures& figures) {
    return check_tree(folder, {unpacked_entries_limit(figures.paths),
                               unpacked_bytes_limit(figures.archive_bytes)});
}

Status check_tree(const fs::path& folder, const TreeLimits& limits) {
    const std::uint64_t most_entries = limits.entries;
    const std::uint64_t most_bytes = limits.bytes;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::map<std::pair<dev_t, ino_t>, HardLinks> hard_links;

    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path& path = walk->path();
        const fs::path relative = path.lexically_relative(folder);
        const std::string name = relative.native();
        if (walk.depth() >= deepest_folder) {
            return Fail{"dossiers trop profonds : " + name};
        }
        if (++entries > most_entries) {
            return Fail{"plus de " + std::to_string(most_entries) + " éléments décompressés"};
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return Fail{"élément illisible : " + name};
        }
        if (S_ISLNK(info.st_mode)) {
            if (walk.depth() == 0) {
                return Fail{"lien symbolique au premier niveau : " + name};
            }
            const std::string target = fs::read_symlink(path, error).native();
            const auto [top, link_folder] = top_and_folder(relative);
            const fs::path top_path = folder / top;
            const LinkAt link_at =
                [&](const std::vector<std::string>& names) -> std::optional<std::string> {
                fs::path here = top_path;
                for (const std::string& name : names) {
                    here /= name;
                }
                struct stat item {};
                if (::lstat(here.c_str(), &item) != 0 || !S_ISLNK(item.st_mode)) {
                    return std::nullopt;
                }
                std::error_code unreadable;
                const fs::path next = fs::read_symlink(here, unreadable);
                return unreadable ? std::string() : next.native(); // an unreadable link is refused
            };
            if (error || !link_stays_below_top(link_folder, target, link_at)) {
                return Fail{"lien symbolique qui sort de " + top + " : " + name + " → " + target};
            }
        } else if (S_ISREG(info.st_mode)) {
            if (info.st_nlink > 1) {
                HardLinks& links = hard_links[{info.st_dev, info.st_ino}];
                links.links = info.st_nlink;
                ++links.inside;
            }
        } else if (!S_ISDIR(info.st_mode)) {
            return Fail{"ni dossier, ni fichier, ni lien : " + name};
        }
        // A folder may inherit set-group-ID from the folder it was made in (group ownership
        // only); on anything else these bits come from the archive.
        if ((info.st_mode & S_ISUID) || ((info.st_mode & S_ISGID) && !S_ISDIR(info.st_mode))) {
            return Fail{"bit set-user-ID ou set-group-ID : " + name};
        }
        if (!S_ISDIR(info.st_mode)) {
            bytes += static_cast<std::uint64_t>(info.st_size);
            if (bytes > most_bytes) {
                return Fail{"plus de " + std::to_string(most_bytes) + " octets décompressés"};
            }
        }
    }
    if (error) {
        return Fail{error.message()};
    }
    for (const auto& [file, links] : hard_links) {
        if (links.inside < links.links) {
            return Fail{"lien physique vers un fichier hors de l'archive"};
        }
    }
    return success();
}

} // namespace morvane
