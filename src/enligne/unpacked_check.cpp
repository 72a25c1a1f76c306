#include "enligne/unpacked_check.h"

#include "base/files.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/text.h"
#include "enligne/link_walk.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

// App bundles nest some fifteen folders deep, frameworks and node modules included; the walk
// keeps one open folder per level, so a deeper tree is refused rather than followed.
constexpr int deepest_folder = 128;

struct HardLinks {
    nlink_t links = 0;
    nlink_t inside = 0;
};

// The target of a link read by its name in an open folder; nothing when it cannot be read.
std::optional<std::string> link_target_at(int folder, const std::string& name) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The walk of one tree, every folder opened from the one above it, never through a link: what it
// judges is what the descriptor it was given holds, whatever happens to the names above it.
class TreeWalk {
  public:
    TreeWalk(int top, const TreeLimits& limits) : top_(top), limits_(limits) {}

    Status folder(int fd, const std::vector<std::string>& names) {
        if (names.size() > static_cast<std::size_t>(deepest_folder)) {
            return Fail{"dossiers trop profonds : " + joined(names)};
        }
        for (const std::string& name : list_folder_at(fd)) {
            std::vector<std::string> here = names;
            here.push_back(name);
            if (Status judged = item(fd, here); !judged) {
                return judged;
            }
        }
        return success();
    }

    Status finish() const {
        for (const auto& [file, links] : hard_links_) {
            if (links.inside < links.links) {
                return Fail{"lien physique vers un fichier hors de l'archive"};
            }
        }
        return success();
    }

  private:
    static std::string joined(const std::vector<std::string>& names) {
        std::string path;
        for (const std::string& name : names) {
            path += (path.empty() ? "" : "/") + name;
        }
        return path;
    }

    // The target of the link at `names` (from the top of the tree), or nothing where that is no
    // link: what the system would meet, looked up from the descriptors, never followed.
    std::optional<std::string> link_at(const std::vector<std::string>& names) const {
        if (names.empty()) {
            return std::nullopt;
        }
        Descriptor held(::fcntl(top_, F_DUPFD_CLOEXEC, 0));
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            Result<Descriptor> next = open_folder_at(held.get(), names[i]);
            if (!next) {
                return std::nullopt;
            }
            held = std::move(*next);
        }
        const std::optional<struct stat> info = status_at(held.get(), names.back());
        if (!info || !S_ISLNK(info->st_mode)) {
            return std::nullopt;
        }
        // An unreadable link is refused.
        return link_target_at(held.get(), names.back()).value_or("");
    }

    Status item(int fd, const std::vector<std::string>& names) {
        const std::string name = joined(names);
        if (++entries_ > limits_.entries) {
            return Fail{"plus de " + std::to_string(limits_.entries) + " éléments décompressés"};
        }
        const std::optional<struct stat> info = status_at(fd, names.back());
        if (!info) {
            return Fail{"élément illisible : " + name};
        }
        if (S_ISLNK(info->st_mode)) {
            if (names.size() == 1) {
                return Fail{"lien symbolique au premier niveau : " + name};
            }
            const std::optional<std::string> target = link_target_at(fd, names.back());
            const std::string& top = names.front();
            const std::vector<std::string> link_folder(names.begin() + 1, names.end() - 1);
            const LinkAt below_top = [&](const std::vector<std::string>& inside) {
                std::vector<std::string> from_top{top};
                from_top.insert(from_top.end(), inside.begin(), inside.end());
                return link_at(from_top);
            };
            if (!target || !link_stays_below_top(link_folder, *target, below_top)) {
                return Fail{"lien symbolique qui sort de " + top + " : " + name + " → " +
                            target.value_or("")};
            }
        } else if (S_ISREG(info->st_mode)) {
            if (info->st_nlink > 1) {
                HardLinks& links = hard_links_[{info->st_dev, info->st_ino}];
                links.links = info->st_nlink;
                ++links.inside;
            }
        } else if (!S_ISDIR(info->st_mode)) {
            return Fail{"ni dossier, ni fichier, ni lien : " + name};
        }
        // A folder may inherit set-group-ID from the folder it was made in (group ownership
        // only); on anything else these bits come from the archive.
        if ((info->st_mode & S_ISUID) || ((info->st_mode & S_ISGID) && !S_ISDIR(info->st_mode))) {
            return Fail{"bit set-user-ID ou set-group-ID : " + name};
        }
        if (!S_ISDIR(info->st_mode)) {
            bytes_ += static_cast<std::uint64_t>(info->st_size);
            if (bytes_ > limits_.bytes) {
                return Fail{"plus de " + std::to_string(limits_.bytes) + " octets décompressés"};
            }
            return success();
        }
        if (names.size() >= static_cast<std::size_t>(deepest_folder)) {
            return Fail{"dossiers trop profonds : " + name};
        }
        const Result<Descriptor> inside = open_folder_at(fd, names.back());
        if (!inside) {
            return Fail{"élément illisible : " + name};
        }
        return folder(inside->get(), names);
    }

    int top_;
    TreeLimits limits_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    std::map<std::pair<dev_t, ino_t>, HardLinks> hard_links_;
};

} // namespace

Status check_unpacked_tree(int folder, const ArchiveFigures& figures) {
    return check_tree(folder, {unpacked_entries_limit(figures.paths),
                               unpacked_bytes_limit(figures.archive_bytes)});
}

Status check_unpacked_tree(const fs::path& folder, const ArchiveFigures& figures) {
    const Result<Descriptor> opened = open_folder(folder);
    if (!opened) {
        return Fail{opened.error()};
    }
    return check_unpacked_tree(opened->get(), figures);
}

Status check_tree(int folder, const TreeLimits& limits) {
    TreeWalk walk(folder, limits);
    if (Status judged = walk.folder(folder, {}); !judged) {
        return judged;
    }
    return walk.finish();
}

Status check_tree(const fs::path& folder, const TreeLimits& limits) {
    const Result<Descriptor> opened = open_folder(folder);
    if (!opened) {
        return Fail{opened.error()};
    }
    return check_tree(opened->get(), limits);
}

} // namespace morvane
