#pragma once

#include "base/result.h"
#include "enligne/contenus/content_store.h"
#include "enligne/contenus/file_tree.h"

#include <filesystem>
#include <vector>

// The published tree's store of file contents, shared by every app and version: one object per
// content ("objets/…", compressed), and patches from older contents of large files
// ("correctifs/…"). With each version's file list, they let a launcher download only what its
// station does not hold yet.
namespace morvane::publier {

namespace fs = std::filesystem;

// A changed file of at least this size gets zstd patches from the contents its path had in
// earlier versions, each kept when it is at most half of the content's object; from the smaller
// size on, binary patches, each kept when it is also smaller than the zstd patch of its base: the
// bytes form, then the words form when it is smaller still (launchers that read only the bytes
// form keep taking it).
inline constexpr std::uint64_t smallest_patched_file = 1024 * 1024;
inline constexpr std::uint64_t smallest_binary_patched_file = 64 * 1024;

// The file list of what was unpacked into `unpacked` (the folder that holds the bundle): every
// item, sorted, files with their sizes and digests. Objects and patches are not filled in.
Result<FileTree> list_unpacked(const fs::path& unpacked);

// Puts each file's content into the store under `root`, unless it is there already, and gives
// each file its object's size. `written` becomes true when a file of the tree was written.
Status store_contents(const fs::path& unpacked, FileTree& tree, const fs::path& root,
                      bool& written);

// Adds to each large file whose content changed the patches from the contents its path had in
// the `earlier` lists (found in the store), writing those not written yet.
Status add_patches(FileTree& tree, const std::vector<FileTree>& earlier, const fs::path& root,
                   bool& written);

// The store of contents of the published tree at `root` ("objets/").
ContentStore server_store(const fs::path& root);

// The content an object holds, checked against its digest: what the verifier and the patcher
// read back from the store.
Result<std::string> read_object(const fs::path& root, const FileTreeEntry& file);

} // namespace morvane::publier
