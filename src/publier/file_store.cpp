/*
 * Turns an unpacked version into compressed objects, patches and the list that describes them.
 * list_unpacked builds the list, store_contents compresses each distinct content under its digest
 * and fills `object_size`, and add_patches then reads those objects back to make patches from
 * earlier lists, so the last two must run in that order. Objects and patches already on disk are
 * reused rather than made again. `written` is raised but never lowered, so one flag can gather
 * several calls.
 */
#include "publier/file_store.h"

#include "base/files.h"
#include "base/path_rules.h"
#include "enligne/contenus/binary_patch.h"
#include "enligne/contenus/content_store.h"
#include "enligne/contenus/sha256.h"
#include "enligne/contenus/zstd_codec.h"
#include "publier/published_files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace morvane::publier {
namespace {

// Contents are compressed once, for every download to come.
constexpr int object_level = 19;

std::string digest_of(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.hex();
}

// Writes bytes at a path of the tree (a patch) unless a file is there already; the file's size.
Result<std::uint64_t> keep_in_store(const fs::path& file, std::string_view bytes, bool& written) {
    std::error_code error;
    // symlink_status does not follow links, so a link at this path does not count as the file. The
    // size returned is that of the file found, not of `bytes`.
    if (fs::is_regular_file(fs::symlink_status(file, error))) {
        return fs::file_size(file, error);
    }
    fs::create_directories(file.parent_path(), error);
    if (error) {
        return Fail{path_text(file.parent_path()) + " : " + error.message()};
    }
    const Result<bool> kept = write_if_different(file, bytes);
    if (!kept) {
        return Fail{kept.error()};
    }
    written = written || *kept;
    return static_cast<std::uint64_t>(bytes.size());
}

} // namespace

Result<FileTree> list_unpacked(const fs::path& unpacked) {
    // The map sorts items by path. The position-by-position comparison in check_file_list and the
    // binary search in add_patches both rely on that order.
    std::map<std::string, FileTreeEntry> items;
    std::error_code error;
    // The iterator does not enter folders through links, so a link is listed as one item and a
    // cycle of links cannot trap the walk. An error while advancing ends the loop and is reported
    // after it.
    for (fs::recursive_directory_iterator walk(unpacked, error), end; !error && walk != end;
         walk.increment(error)) {
        struct stat info {};
        // lstat describes a link itself; stat would describe its target and the link branch below
        // would never be taken.
        if (::lstat(walk->path().c_str(), &info) != 0) {
            return Fail{path_text(walk->path()) + " : illisible"};
        }
        FileTreeEntry entry;
        entry.path = walk->path().lexically_relative(unpacked).native();
        // Keeps the permission bits and drops the file type and special bits: 0100755 becomes
        // 0755.
        entry.mode = info.st_mode & 0777;
        if (S_ISDIR(info.st_mode)) {
            entry.kind = FileTreeEntry::Kind::Folder;
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = FileTreeEntry::Kind::Link;
            entry.target = fs::read_symlink(walk->path(), error).native();
        } else {
            const Result<MappedFile> file = MappedFile::open(walk->path(), false);
            if (!file) {
                return Fail{path_text(walk->path()) + " : " + file.error()};
            }
            entry.kind = FileTreeEntry::Kind::File;
            entry.size = file->bytes().size();
            entry.sha256 = digest_of(file->bytes());
        }
        // The pair builds its key first, so the path is copied before the entry that holds it is
        // moved.
        items.emplace(entry.path, std::move(entry));
    }
    if (error) {
        return Fail{error.message()};
    }
    FileTree tree;
    for (auto& [path, entry] : items) {
        tree.entries.push_back(std::move(entry));
    }
    return tree;
}

Status store_contents(const fs::path& unpacked, FileTree& tree, const fs::path& root,
                      bool& written) {
    const ContentStore store = server_store(root);
    for (FileTreeEntry& entry : tree.entries) {
        if (entry.kind != FileTreeEntry::Kind::File) {
            continue;
        }
        std::error_code error;
        // The digest is that of the uncompressed content, so a hit spares both reading and
        // compressing the file. This also serves a second file of the same tree with equal
        // content.
        if (store.has(entry.sha256)) {
            entry.object_size = fs::file_size(store.path_of(entry.sha256), error);
            continue;
        }
        const Result<MappedFile> content = MappedFile::open(unpacked / entry.path, false);
        if (!content) {
            return Fail{entry.path + " : " + content.error()};
        }
        const Result<std::string> compressed = zstd_compress(content->bytes(), object_level);
        if (!compressed) {
            return Fail{entry.path + " : " + compressed.error()};
        }
        const Result<bool> kept = store.keep_bytes(entry.sha256, *compressed);
        if (!kept) {
            return Fail{kept.error()};
        }
        written = written || *kept;
        // The compressed size, which is what a download of the object weighs; `size` stays the
        // expanded one.
        entry.object_size = compressed->size();
    }
    return success();
}

namespace {

// The patch of that form at `patch` (under the tree's root): the one written before, or made now
// by `make` and kept when it is at most `most` bytes. Its size, 0 when it is not worth it.
Result<std::uint64_t> patch_of_form(const fs::path& patch, std::uint64_t most,
                                    const std::function<Result<std::string>()>& make,
                                    bool& written) {
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(patch, error))) {
        return static_cast<std::uint64_t>(fs::file_size(patch, error));
    }
    const Result<std::string> made = make();
    if (!made) {
        return Fail{made.error()};
    }
    // With `most` at 500, a patch of 500 bytes is kept, while one of 501 gives 0 and nothing is
    // written. A patch already on disk returned above without this test.
    if (made->size() > most) {
        return std::uint64_t{0};
    }
    return keep_in_store(patch, *made, written);
}

} // namespace

Status add_patches(FileTree& tree, const std::vector<FileTree>& earlier, const fs::path& root,
                   bool& written) {
    for (FileTreeEntry& entry : tree.entries) {
        if (entry.kind != FileTreeEntry::Kind::File || entry.size < smallest_binary_patched_file) {
            continue;
        }
        // The contents this path had, newest list first, each once.
        std::vector<const FileTreeEntry*> bases;
        for (const FileTree& list : earlier) {
            // The search needs each earlier list sorted by path, as list_unpacked makes it.
            const auto found =
                std::lower_bound(list.entries.begin(), list.entries.end(), entry.path,
                                 [](const FileTreeEntry& item, const std::string& path) {
                                     return item.path < path;
                                 });
            // The end test must come first, since the others read `found`. Equal content needs no
            // patch, and a digest already in `bases` would give the same patch twice.
            if (found == list.entries.end() || found->path != entry.path ||
                found->kind != FileTreeEntry::Kind::File || found->sha256 == entry.sha256 ||
                std::any_of(bases.begin(), bases.end(), [&](const FileTreeEntry* base) {
                    return base->sha256 == found->sha256;
                })) {
                continue;
            }
            // Points into `earlier`, which must not change while `bases` is in use.
            bases.push_back(&*found);
        }
        if (bases.empty()) {
            continue;
        }
        // Read from the store, not the unpacked folder, and only once a base is known. Failure
        // here stops everything, whereas an unreadable base is merely skipped.
        const Result<std::string> content = read_object(root, entry);
        if (!content) {
            return Fail{content.error()};
        }
        for (const FileTreeEntry* base : bases) {
            const Result<std::string> old = read_object(root, *base);
            if (!old) {
                continue; // no longer in the store: no patch from it
            }
            // A patch is worth its download at half the object or less; the binary one when it
            // is also smaller than zstd's, which launchers that know only zstd's keep taking.
            std::uint64_t most = entry.object_size / 2;
            // Below this size only the binary forms are tried, still against half the object.
            if (entry.size >= smallest_patched_file) {
                const Result<std::uint64_t> zstd = patch_of_form(
                    root / patch_path(base->sha256, entry.sha256), most,
                    [&] { return zstd_compress(*content, object_level, *old); }, written);
                if (!zstd) {
                    return Fail{entry.path + " : " + zstd.error()};
                }
                if (*zstd > 0) {
                    // Patches are appended, so running the same tree through twice would list them
                    // twice.
                    entry.patches.push_back({base->sha256, base->size, *zstd});
                    // Each kept patch lowers the bar for the next form made: an object of 1000
                    // bytes allows 500, a zstd patch of 300 then leaves 299, and a Bytes patch of
                    // 200 leaves 199 for Words.
                    most = *zstd - 1;
                }
            }
            // The runs are found once, for both forms, and only when a form must be made.
            std::optional<Result<std::vector<BinaryRun>>> runs;
            const auto make = [&](BinaryPatchForm form) -> Result<std::string> {
                if (!runs) {
                    runs = find_binary_runs(*old, *content);
                }
                if (!*runs) {
                    return Fail{runs->error()};
                }
                return write_binary_patch(*old, *content, **runs, object_level, form);
            };
            for (const auto& [form, made_as] :
                 {std::pair{PatchForm::Binary, BinaryPatchForm::Bytes},
                  std::pair{PatchForm::Words, BinaryPatchForm::Words}}) {
                // `made_as` is copied by name into the inner lambda because structured bindings
                // could not be captured directly before C++20.
                const Result<std::uint64_t> binary = patch_of_form(
                    root / patch_path(base->sha256, entry.sha256, form), most,
                    [&, made_as = made_as] { return make(made_as); }, written);
                if (!binary) {
                    return Fail{entry.path + " : " + binary.error()};
                }
                if (*binary > 0) {
                    entry.patches.push_back({base->sha256, base->size, *binary, form});
                    most = *binary - 1;
                }
            }
        }
    }
    return success();
}

ContentStore server_store(const fs::path& root) {
    return ContentStore(root / "objets");
}

Result<std::string> read_object(const fs::path& root, const FileTreeEntry& file) {
    const Result<MappedFile> object =
        MappedFile::open(server_store(root).path_of(file.sha256), false);
    if (!object) {
        return Fail{"objet " + file.sha256 + " : " + object.error()};
    }
    std::string content;
    // `size` is the expanded size, so the appends below need not regrow the string.
    content.reserve(static_cast<std::size_t>(file.size));
    const Status read = zstd_decompress(object->bytes(), file.size, [&](std::string_view bytes) {
        content.append(bytes);
        return success();
    });
    if (!read) {
        return Fail{"objet " + file.sha256 + " : " + read.error()};
    }
    // Stops a damaged object from serving as either side of a patch.
    if (digest_of(content) != file.sha256) {
        return Fail{"objet " + file.sha256 + " : contenu différent de son empreinte"};
    }
    return content;
}

} // namespace morvane::publier
