/*
 * Removes from the published tree what the catalogue's apps no longer use. prune_tree takes the
 * apps one by one, gathers the paths of the objects and patches their offers need into one shared
 * set, and removes the version folders that are not listed. Objects and patches are shared between
 * apps, so they are swept after the last app, when the set is complete. A file list that cannot be
 * read cancels that sweep, since contents it names would look unused.
 */
#include "publier/prune.h"

#include "base/files.h"
#include "base/path_rules.h"
#include "catalogue/catalogue.h"
#include "enligne/contenus/file_tree.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace morvane::publier {
namespace {

// A path of the tree as the publisher writes them: plain names below its root.
bool is_tree_path(const std::string& path) {
    // Checks the path name by name: "apps/x/1.0" is tested as "apps", "x" and "1.0". The loop
    // condition includes the end of the string, so the empty name of an empty path or after a
    // trailing slash is tested too.
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!is_safe_file_name(name)) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
    return false;
}

// The paths (below the tree) of the contents and patches the offer's file list names.
Status add_used_contents(const fs::path& root, const Json& offer, std::set<std::string>& used) {
    // An offer without a file list adds nothing to the set and is not an error, so it does not
    // stop the sweep of contents.
    const auto arbre = offer.find("arbre");
    if (arbre == offer.end()) {
        return success();
    }
    const std::optional<FileManifest> manifest = parse_file_manifest(*arbre);
    if (!manifest || !is_tree_path(manifest->path)) {
        return Fail{"liste de fichiers illisible dans le catalogue"};
    }
    const Result<FileTree> tree = read_file_tree(root / manifest->path, FileTreeLimits{});
    if (!tree) {
        return Fail{manifest->path + " : " + tree.error()};
    }
    for (const FileTreeEntry& entry : tree->entries) {
        if (entry.kind != FileTreeEntry::Kind::File) {
            continue;
        }
        // A file keeps its own object and the patches leading to it. The object of a patch's base
        // is not added: it stays only if some file list names that content itself.
        used.insert(object_path(entry.sha256));
        for (const ContentPatch& patch : entry.patches) {
            used.insert(patch_path(patch.base, entry.sha256, patch.form));
        }
    }
    return success();
}

// Removes the files two levels below `top` ("objets/xx/…") that are not used; how many went.
std::size_t remove_unused(const fs::path& root, const std::string& top,
                          const std::set<std::string>& used) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator folders(root / top, error), end; !error && folders != end;
         folders.increment(error)) {
        if (!folders->is_directory(error)) {
            continue;
        }
        // Files are gathered first and removed after the listing, because the standard leaves open
        // what a directory iterator shows once the folder changes under it.
        std::vector<fs::path> unused;
        for (fs::directory_iterator files(folders->path(), error); !error && files != end;
             files.increment(error)) {
            const std::string relative = top + "/" + folders->path().filename().native() + "/" +
                                         files->path().filename().native();
            if (!used.contains(relative)) {
                unused.push_back(files->path());
            }
        }
        // An error while listing one folder must not end the outer loop, whose condition tests the
        // same variable.
        error.clear();
        for (const fs::path& file : unused) {
            remove_quietly(file);
            ++removed;
        }
    }
    return removed;
}

// Removes what `folder` holds but the file `kept`; whether there was anything else.
bool remove_all_but(const fs::path& folder, const std::string& kept) {
    std::vector<fs::path> others;
    std::error_code error;
    for (fs::directory_iterator files(folder, error), end; !error && files != end;
         files.increment(error)) {
        if (files->path().filename().native() != kept) {
            others.push_back(files->path());
        }
    }
    for (const fs::path& path : others) {
        remove_quietly(path);
    }
    // False when the kept file was alone, so a folder already reduced to its icon is not counted
    // again at the next run.
    return !others.empty();
}

} // namespace

Status prune_tree(const fs::path& root, const Json& apps, const Report& report) {
    std::set<std::string> used;
    bool lists_read = true;
    std::size_t versions_removed = 0;
    for (const Json& element : apps) {
        const auto bundle = element.find("bundle");
        if (bundle == element.end() || !bundle->is_string() ||
            !is_safe_file_name(bundle->get<std::string>())) {
            continue;
        }
        const std::vector<std::string> listed = listed_versions(element);
        for (const ListedOffer& offer : listed_offers(element)) {
            if (Status read = add_used_contents(root, *offer.offer, used); !read) {
                report("Attention : " + read.error() + " : aucun contenu n'est retiré.");
                // The loop goes on with the other offers and apps: version folders are still
                // removed, and just the sweep of objects and patches is given up.
                lists_read = false;
            }
        }
        // The version folders of this app that no offer lists.
        const fs::path folder = root / "apps" / bundle->get<std::string>();
        std::error_code error;
        std::vector<fs::path> gone;
        for (fs::directory_iterator versions(folder, error), end; !error && versions != end;
             versions.increment(error)) {
            const std::string version = versions->path().filename().native();
            if (versions->is_directory(error) &&
                std::find(listed.begin(), listed.end(), version) == listed.end()) {
                gone.push_back(versions->path());
            }
        }
        // The app's icon lies in the folder of the version that published it, which may be
        // offered no more: that file stays, alone in its folder.
        std::string icon;
        if (const auto found = element.find("icone"); found != element.end()) {
            const std::optional<FileManifest> manifest = parse_file_manifest(*found);
            if (manifest && is_tree_path(manifest->path)) {
                icon = manifest->path;
            }
        }
        for (const fs::path& path : gone) {
            const std::string prefix =
                "apps/" + bundle->get<std::string>() + "/" + path.filename().native() + "/";
            // With the icon "apps/x/1.0/icone.png" and the folder "1.0", the prefix is
            // "apps/x/1.0/" and "icone.png" is what stays. The slash ending the prefix keeps "1.0"
            // from matching an icon in "1.0.1".
            if (icon.starts_with(prefix) && icon.find('/', prefix.size()) == std::string::npos) {
                versions_removed += remove_all_but(path, icon.substr(prefix.size())) ? 1 : 0;
            } else {
                remove_quietly(path);
                ++versions_removed;
            }
        }
    }
    std::size_t contents_removed = 0;
    if (lists_read) {
        contents_removed =
            remove_unused(root, "objets", used) + remove_unused(root, "correctifs", used);
    }
    // Stays silent when nothing was removed.
    if (versions_removed > 0 || contents_removed > 0) {
        report("Retiré de l'arborescence : " + std::to_string(versions_removed) +
               " version(s) plus proposée(s), " + std::to_string(contents_removed) +
               " contenu(s) ou correctif(s) plus utilisé(s).");
    }
    return success();
}

} // namespace morvane::publier
