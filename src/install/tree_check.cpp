/*
 * Walks an app copy folder by folder through open descriptors and compares it with its file list.
 * FolderCursor keeps the chain of folders open between lookups, and both the pass that sets folder
 * modes and the pass that reads file contents go through it. Modes are set first, then the tree is
 * walked and its items counted, and the first failure ends the check with its reason. The
 * external-copy check runs these same steps with some mode bits left out, then digests each listed
 * file.
 */
#include "install/tree_check.h"

#include "base/files.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "enligne/contenus/content_index.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

FolderCursor::~FolderCursor() {
    // Index 0 is the descriptor given to the constructor, which still belongs to the caller; only
    // the folders opened below it are closed here.
    for (std::size_t i = 1; i < open_.size(); ++i) {
        ::close(open_[i].fd);
    }
}

int FolderCursor::at(const std::vector<std::string>& parts) {
    // Counts the leading names already open. With Contents/MacOS open and Contents/Resources asked
    // for, shared becomes 1: MacOS is closed, Contents is kept and only Resources is opened.
    std::size_t shared = 0;
    while (shared + 1 < open_.size() && shared < parts.size() &&
           open_[shared + 1].name == parts[shared]) {
        ++shared;
    }
    // Keeps the copy's own entry plus the shared ones, so back() below is the parent of the next
    // folder to open.
    while (open_.size() > shared + 1) {
        ::close(open_.back().fd);
        open_.pop_back();
    }
    for (std::size_t i = shared; i < parts.size(); ++i) {
        const int fd = ::openat(open_.back().fd, parts[i].c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Folders opened before the failure stay in open_ under their names, so the cursor
            // remains usable and the destructor still closes them.
            return -1;
        }
        open_.push_back({parts[i], fd});
    }
    return open_.back().fd;
}

// The names below the list's top folder, split: "Outil.app/Contents/x" gives {"Contents", "x"}.
std::vector<std::string> parts_below_top(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = path.find('/');
    while (start != std::string::npos) {
        const std::size_t end = path.find('/', start + 1);
        // For "Outil.app/Contents/x" the slashes are at 9 and 18: the first turn takes 8
        // characters from 10, the second takes the rest from 19. A path without a slash gives an
        // empty vector.
        parts.push_back(path.substr(start + 1, end == std::string::npos ? end : end - start - 1));
        start = end;
    }
    return parts;
}

// A file of the copy being made, opened from the copy's folder down, never through a link.
Result<OpenedFile> open_in_copy(FolderCursor& folders, const std::string& tree_path) {
    std::vector<std::string> parts = parts_below_top(tree_path);
    // The path must name something below the top folder, since back() needs at least one part.
    const std::string name = parts.back();
    parts.pop_back();
    const int folder = folders.at(parts);
    if (folder < 0) {
        return Fail{system_error_text(errno)};
    }
    return open_regular_file_at(folder, name);
}

namespace {

// The path of a list's item below its top folder: "Outil.app/Contents/x" gives "Contents/x",
// the top itself "".
std::string below_top(const std::string& tree_path) {
    const std::size_t slash = tree_path.find('/');
    return slash == std::string::npos ? std::string() : tree_path.substr(slash + 1);
}

// Sets each folder's mode, deepest first, so that a folder is still open to writing while those
// below it change; each is opened, never through a link, and changed through its descriptor.
Status set_folder_modes(const FileTree& tree, int top) {
    FolderCursor folders(top);
    // Walking the sorted list backwards meets a folder's content before the folder itself, so a
    // mode that removes search permission is applied only once nothing below is left to reach.
    for (auto entry = tree.entries.rbegin(); entry != tree.entries.rend(); ++entry) {
        if (entry->kind != FileTreeEntry::Kind::Folder) {
            continue;
        }
        std::vector<std::string> parts = parts_below_top(entry->path);
        // The list's top folder is the copy itself, already open as `top`, so it has no parent to
        // look it up in.
        if (parts.empty()) {
            if (::fchmod(top, entry->mode) != 0) {
                return Fail{system_error_text(errno)};
            }
            continue;
        }
        const std::string name = parts.back();
        parts.pop_back();
        const int folder = folders.at(parts);
        // When the parent could not be opened, openat is skipped and errno still holds the
        // cursor's own error for the message below.
        const Descriptor inside(
            folder < 0
                ? -1
                : ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inside.get() < 0 || ::fchmod(inside.get(), entry->mode) != 0) {
            return Fail{system_error_text(errno)};
        }
    }
    return success();
}

// Checks that the open folder holds exactly what the list says below `below` (the items of
// `expected`, by their path below the top), counting what it meets; the mode bits of
// `unweighed_modes` are not compared.
Status compare_with_list(int folder, const std::string& below,
                         const std::map<std::string, const FileTreeEntry*>& expected,
                         std::uint32_t unweighed_modes, std::size_t& seen, int depth) {
    for (const std::string& name : list_folder_at(folder)) {
        const std::string path = below.empty() ? name : below + "/" + name;
        const auto found = expected.find(path);
        if (found == expected.end()) {
            return Fail{"élément que la liste ne nomme pas : " + path};
        }
        const FileTreeEntry& entry = *found->second;
        const std::optional<struct stat> info = status_at(folder, name);
        if (!info) {
            return Fail{system_error_text(errno)};
        }
        // Size is part of the type test for regular files, so a truncated or extended file is
        // refused here without reading it.
        const bool same_type =
            entry.kind == FileTreeEntry::Kind::Folder ? S_ISDIR(info->st_mode)
            : entry.kind == FileTreeEntry::Kind::Link
                ? S_ISLNK(info->st_mode)
                : S_ISREG(info->st_mode) && static_cast<std::uint64_t>(info->st_size) == entry.size;
        if (!same_type) {
            return Fail{"élément d'un autre type que dans la liste : " + entry.path};
        }
        if (entry.kind == FileTreeEntry::Kind::Link) {
            // One byte more than the expected target: readlinkat cuts long targets silently, and
            // the spare byte makes a longer target return a different length instead of passing as
            // a matching prefix.
            std::string target(entry.target.size() + 1, '\0');
            const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) != entry.target.size() ||
                target.compare(0, entry.target.size(), entry.target) != 0) {
                return Fail{"lien d'une autre cible que dans la liste : " + entry.path};
            }
        } else if ((info->st_mode & 07777 & ~unweighed_modes) != (entry.mode & ~unweighed_modes)) {
            // With 022 unweighed, a listed 0664 and a found 0644 both reduce to 0644 and agree;
            // 0755 against 0644 still differs by its execute bits.
            return Fail{"droits autres que dans la liste : " + entry.path};
        }
        ++seen;
        if (entry.kind == FileTreeEntry::Kind::Folder) {
            // Bounds the recursion, where each level holds a descriptor open. Items directly in
            // the copy are at depth 0.
            if (depth >= 128) {
                return Fail{"dossiers imbriqués trop profond"};
            }
            const Result<Descriptor> inside = open_folder_at(folder, name);
            if (!inside) {
                return Fail{inside.error()};
            }
            if (Status compared = compare_with_list(inside->get(), path, expected, unweighed_modes,
                                                    seen, depth + 1);
                !compared) {
                return compared;
            }
        }
    }
    return success();
}

// Sets the folders' modes, then compares the copy with the list.
Status finish_tree_weighing(const FileTree& tree, int staging_folder, const std::string& copy_name,
                            std::uint32_t unweighed_modes) {
    const Result<Descriptor> top = open_folder_at(staging_folder, copy_name);
    if (!top) {
        return Fail{top.error()};
    }
    if (Status set = set_folder_modes(tree, top->get()); !set) {
        return set;
    }
    std::map<std::string, const FileTreeEntry*> expected;
    for (const FileTreeEntry& entry : tree.entries) {
        // The top folder gets the empty path, which the walk never looks up; that is why the count
        // below starts at 1.
        expected.emplace(below_top(entry.path), &entry);
    }
    std::size_t seen = 1; // the copy itself
    if (Status compared = compare_with_list(top->get(), "", expected, unweighed_modes, seen, 0);
        !compared) {
        return compared;
    }
    // The walk has already refused unlisted items, so a lower count means a listed item is absent.
    // A path listed twice also ends here, as the map keeps one entry while the list counts two.
    if (seen != tree.entries.size()) {
        return Fail{"il manque des éléments de la liste"};
    }
    return success();
}

} // namespace

Status finish_tree(const FileTree& tree, int staging_folder, const std::string& copy_name) {
    // No bit is left out: all permission bits, with setuid, setgid and sticky, must match the
    // list.
    return finish_tree_weighing(tree, staging_folder, copy_name, 0);
}

Status check_copy_against_list(const FileTree& tree, int staging_folder,
                               const std::string& copy_name) {
    // Group and other write bits are the unpacker's umask's to take, and the seal clears them.
    if (Status finished = finish_tree_weighing(tree, staging_folder, copy_name, 022); !finished) {
        return finished;
    }
    const Result<Descriptor> top = open_folder_at(staging_folder, copy_name);
    if (!top) {
        return Fail{top.error()};
    }
    // Built after the comparison, so each path opened below has already been met with its listed
    // type and size. The cursor borrows `top`, which must stay open as long as it is used.
    FolderCursor folders(top->get());
    for (const FileTreeEntry& entry : tree.entries) {
        if (entry.kind != FileTreeEntry::Kind::File) {
            continue;
        }
        const Result<OpenedFile> file = open_in_copy(folders, entry.path);
        if (!file) {
            return Fail{file.error()};
        }
        if (file_digest(file->fd.get()) != entry.sha256) {
            return Fail{"contenu autre que dans la liste : " + entry.path};
        }
    }
    return success();
}

} // namespace morvane
