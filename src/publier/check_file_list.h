#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace morvane::publier {

namespace fs = std::filesystem;

// How the check reaches the published tree's files: a file at a path of the tree, on disk (a
// download named `local_name` when the tree is a server's), and the end of its use.
struct TreeFiles {
    std::function<Result<fs::path>(const std::string& path, const std::string& local_name,
                                   std::uint64_t limit)>
        fetch;
    std::function<void(const fs::path& file)> done_with;
};

// Checks a version's file list as a launcher reads it: its manifest, that it describes exactly
// what the archive unpacks to (every item, type, mode, size, digest, link target), that each
// object it names holds its content and each patch makes its content from its base. Returns the
// report's words for it ("liste de N fichiers, M objets, P correctifs").
Result<std::string> check_file_list(const FileManifest& list, const fs::path& zip,
                                    const TreeFiles& files, const fs::path& work);

} // namespace morvane::publier
