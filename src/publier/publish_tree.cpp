/*
 * Turns a finished zip into the compressed file list of one app version. The zip is inspected,
 * unpacked into a temporary folder and checked against the inspected figures before the server
 * tree is touched. Its contents then go into the store, patches are added against the lists of
 * other versions, and the list itself is written last, so a failure in an earlier step leaves no
 * new list behind. The caller's `written` flag is passed through the steps that write.
 */
#include "publier/publish_tree.h"

#include "base/files.h"
#include "base/path_rules.h"
#include "catalogue/version.h"
#include "enligne/archive_check.h"
#include "enligne/contenus/sha256.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/unpacked_check.h"
#include "install/tools.h"
#include "publier/file_store.h"
#include "publier/published_files.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unistd.h> // mkdtemp: macOS declares it here, glibc in <stdlib.h>

namespace morvane::publier {
namespace {

// Patches are made from the contents of the few newest earlier versions: older stations update
// through the objects.
constexpr std::size_t earlier_versions_patched = 3;
constexpr int list_level = 19;

// A folder of its own for one unpacking, gone with the object.
class UnpackFolder {
  public:
    UnpackFolder() {
        const char* temporary = std::getenv("TMPDIR");
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string. If it
        // fails, `path_` stays empty, which is what the caller tests.
        std::string pattern =
            (fs::path(temporary && *temporary ? temporary : "/tmp") / "morvane-arbre-XXXXXX")
                .native();
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~UnpackFolder() {
        std::error_code ignored;
        if (!path_.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            fs::remove_all(path_, ignored);
        }
    }
    UnpackFolder(const UnpackFolder&) = delete;
    UnpackFolder& operator=(const UnpackFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The lists of the newest other versions of the app that the tree holds.
std::vector<FileTree> earlier_lists(const fs::path& app_folder, const std::string& version) {
    std::vector<std::string> versions;
    std::error_code error;
    for (fs::directory_iterator listing(app_folder, error), end; !error && listing != end;
         listing.increment(error)) {
        const std::string other = listing->path().filename().native();
        // A failed test here doesn't end the loop: the increment sets `error` again before the
        // condition reads it. The version being published is left out because its own list may
        // remain from a previous run.
        if (other != version && fs::is_regular_file(listing->path() / "arbre.json.zst", error)) {
            versions.push_back(other);
        }
    }
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return is_newer_version(a, b); });
    std::vector<FileTree> lists;
    for (const std::string& other : versions) {
        // Counts the lists read, not the versions tried: with five versions of which the newest
        // has an unreadable list, the second, third and fourth are used.
        if (lists.size() == earlier_versions_patched) {
            break;
        }
        if (Result<FileTree> list = read_file_tree(app_folder / other / "arbre.json.zst",
                                                   std::numeric_limits<std::uint64_t>::max())) {
            lists.push_back(std::move(*list));
        }
    }
    return lists;
}

} // namespace

Result<FileManifest> publish_file_tree(const fs::path& zip, const fs::path& root,
                                       const std::string& folder, const std::string& version,
                                       bool& written) {
    const UnpackFolder unpacked;
    if (unpacked.path().empty()) {
        return Fail{"Dossier temporaire impossible à créer."};
    }
    const Result<ArchiveFigures> figures = inspect_zip(zip);
    if (!figures) {
        return Fail{"archive refusée par les launchers : " + figures.error()};
    }
    const Result<bool> unzipped = run_tool_status(tools::unzip_archive(zip, unpacked.path()));
    if (!unzipped || !*unzipped) {
        return Fail{"archive illisible une fois faite"};
    }
    if (Status judged = check_unpacked_tree(unpacked.path(), *figures); !judged) {
        return Fail{"archive refusée par les launchers : " + judged.error()};
    }
    Result<FileTree> tree = list_unpacked(unpacked.path());
    if (!tree) {
        return Fail{tree.error()};
    }
    if (Status stored = store_contents(unpacked.path(), *tree, root, written); !stored) {
        return Fail{stored.error()};
    }
    const fs::path local = root / folder;
    // The parent of the version's folder holds the app's other versions: "apps/x/1.2" leads to
    // "apps/x". A trailing slash in `folder` would make the parent the version's own folder.
    if (Status patched =
            add_patches(*tree, earlier_lists(local.parent_path(), version), root, written);
        !patched) {
        return Fail{patched.error()};
    }
    const Result<std::string> list = zstd_compress(file_tree_text(*tree), list_level);
    if (!list) {
        return Fail{list.error()};
    }
    const Result<bool> kept = write_if_different(local / "arbre.json.zst", *list);
    if (!kept) {
        return Fail{kept.error()};
    }
    // Combined rather than assigned, so that an unchanged list doesn't erase a true set earlier.
    written = written || *kept;
    Sha256 digest;
    // Size and digest both describe the compressed bytes, as they lie on the server.
    digest.add(*list);
    return FileManifest{folder + "/arbre.json.zst", list->size(), digest.hex(), {}};
}

} // namespace morvane::publier
