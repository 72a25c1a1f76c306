/*
 * Fetches a version's file list, proves it against its manifest, then unpacks the archive into a
 * work folder and compares the two item by item. Only once they agree are the objects and patches
 * expanded in memory and hashed. The first mismatch ends the check with a failure that says which
 * part is wrong. Each fetched file is handed back through `done_with` before its result is judged,
 * so early returns leave none held.
 */
#include "publier/check_file_list.h"

#include "base/files.h"
#include "base/text.h"
#include "enligne/archive_check.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/patch_apply.h"
#include "enligne/contenus/sha256.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/verify.h"
#include "install/tools.h"
#include "publier/file_store.h"

#include <set>

namespace morvane::publier {
namespace {

// What a list says of an item, but for where its content is found.
bool same_item(const FileTreeEntry& listed, const FileTreeEntry& unpacked) {
    // `object_size` and `patches` are left out: list_unpacked does not fill them, so comparing
    // them would refuse lists that do.
    return listed.path == unpacked.path && listed.kind == unpacked.kind &&
           listed.mode == unpacked.mode && listed.size == unpacked.size &&
           listed.sha256 == unpacked.sha256 && listed.target == unpacked.target;
}

// The content a compressed file of the tree makes (from `base` for a patch), when it is the one
// named.
Result<std::string> expand(const fs::path& file, std::uint64_t size, const std::string& sha256,
                           std::string_view base = {}, PatchForm form = PatchForm::Zstd) {
    const Result<MappedFile> bytes = MappedFile::open(file, false);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    std::string content;
    Sha256 digest;
    // A plain object takes the same path as a patch, with an empty base and the Zstd form. The
    // digest is fed piece by piece as the content comes out.
    const Status read = apply_patch(
        bytes->bytes(), size,
        [&](std::string_view part) {
            digest.add(part);
            content.append(part);
            return success();
        },
        base, form);
    if (!read) {
        return Fail{read.error()};
    }
    if (digest.hex() != sha256) {
        return Fail{"contenu différent de son empreinte"};
    }
    return content;
}

} // namespace

Result<std::string> check_file_list(const FileManifest& list, const fs::path& zip,
                                    const TreeFiles& files, const fs::path& work) {
    const Result<fs::path> file = files.fetch(list.path, "arbre.json.zst", list.size);
    if (!file) {
        return Fail{"liste de fichiers : " + file.error()};
    }
    // Read as a launcher reads it, within the ceilings every launcher keeps to.
    const Status verified = verify_file(*file, list);
    // The list is parsed only after its manifest's check has passed. The placeholder failure is
    // never reported, since `!verified` returns first.
    const Result<FileTree> tree =
        verified ? read_file_tree(*file, FileTreeLimits{}) : Result<FileTree>(Fail{""});
    files.done_with(*file);
    if (!verified) {
        return Fail{"liste de fichiers « " + list.path + " » : " + verified.error()};
    }
    if (!tree) {
        return Fail{"liste de fichiers refusée par les launchers : " + tree.error()};
    }

    // What the archive unpacks to, as a launcher unpacks it.
    const fs::path unpacked = work / "liste";
    std::error_code ignored;
    // Files left by an interrupted run would otherwise be listed as items of this archive.
    fs::remove_all(unpacked, ignored);
    const Result<bool> unzipped = run_tool_status(tools::unzip_archive(zip, unpacked));
    Result<FileTree> archive = unzipped && *unzipped ? list_unpacked(unpacked)
                                                     : Result<FileTree>(Fail{"archive illisible"});
    // list_unpacked has already taken sizes and digests, so the folder can go before any return
    // below.
    fs::remove_all(unpacked, ignored);
    if (!archive) {
        return Fail{archive.error()};
    }
    // Equal counts make the index `i` valid in both lists in the loop below.
    if (archive->entries.size() != tree->entries.size()) {
        return Fail{"la liste de fichiers compte " + std::to_string(tree->entries.size()) +
                    " éléments, l'archive " + std::to_string(archive->entries.size()) + "."};
    }
    // Compared by position: list_unpacked returns items sorted by path, so a list with the right
    // items in another order is refused too.
    for (std::size_t i = 0; i < tree->entries.size(); ++i) {
        if (!same_item(tree->entries[i], archive->entries[i])) {
            return Fail{"la liste de fichiers ne décrit pas l'archive : " +
                        utf8_lossy(tree->entries[i].path) + "."};
        }
    }

    // Every object and every patch it names.
    std::set<std::string> objects;
    std::size_t patches = 0;
    std::size_t file_count = 0;
    for (const FileTreeEntry& entry : tree->entries) {
        if (entry.kind != FileTreeEntry::Kind::File) {
            continue;
        }
        ++file_count;
        // Files with the same content share one object, fetched and expanded for the first of them
        // only.
        if (objects.insert(entry.sha256).second) {
            const Result<fs::path> object =
                files.fetch(object_path(entry.sha256), "objet", entry.object_size);
            if (!object) {
                return Fail{"objet de " + utf8_lossy(entry.path) + " : " + object.error()};
            }
            // Measured before `done_with`, which ends the file's use. A failed call returns the
            // largest value, which the comparison below turns into a size fault.
            const std::uintmax_t size = fs::file_size(*object, ignored);
            const Result<std::string> content = expand(*object, entry.size, entry.sha256);
            files.done_with(*object);
            if (size != entry.object_size) {
                return Fail{"objet de " + utf8_lossy(entry.path) +
                            " : taille différente de la "
                            "liste"};
            }
            if (!content) {
                return Fail{"objet de " + utf8_lossy(entry.path) + " : " + content.error()};
            }
        }
        for (const ContentPatch& patch : entry.patches) {
            // A patch records its base's expanded size, not its object's compressed size, so the
            // limit leaves room for content that did not shrink: 6400 bytes give 6400 + 100 + 1024
            // = 7524.
            const Result<fs::path> base_object = files.fetch(
                object_path(patch.base), "base", patch.base_size + patch.base_size / 64 + 1024);
            const Result<std::string> base = base_object
                                                 ? expand(*base_object, patch.base_size, patch.base)
                                                 : Result<std::string>(Fail{base_object.error()});
            if (base_object) {
                files.done_with(*base_object);
            }
            const Result<fs::path> made = files.fetch(
                patch_path(patch.base, entry.sha256, patch.form), "correctif", patch.size);
            // The base has already been hashed against `patch.base`, so a wrong digest here points
            // to the patch. When both fetches fail, the base's error is the one reported.
            const Result<std::string> content =
                base && made ? expand(*made, entry.size, entry.sha256, *base, patch.form)
                             : Result<std::string>(Fail{base ? made.error() : base.error()});
            if (made) {
                files.done_with(*made);
            }
            if (!content) {
                return Fail{"correctif de " + utf8_lossy(entry.path) + " : " + content.error()};
            }
            ++patches;
        }
    }
    // Two files with equal content and one patch each count as 2 files, 1 object and 2 patches.
    return "liste de " + std::to_string(file_count) + " fichiers, " +
           std::to_string(objects.size()) + " objets, " + std::to_string(patches) + " correctifs";
}

} // namespace morvane::publier
