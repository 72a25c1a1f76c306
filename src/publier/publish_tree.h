#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"
#include "enligne/contenus/file_tree.h"

#include <filesystem>

namespace morvane::publier {

namespace fs = std::filesystem;

// Publishes the file list of an app's version beside its zip: the zip is unpacked as a launcher
// unpacks it and judged the same way, every content goes into the tree's store, large changed
// files get patches from the newest earlier versions of the app in the tree, and the list goes
// to "{folder}/arbre.json.zst". Returns the list's manifest for the catalogue ("arbre").
// `written` becomes true when a file of the tree was written.
Result<FileManifest> publish_file_tree(const fs::path& zip, const fs::path& root,
                                       const std::string& folder, const std::string& version,
                                       bool& written);

} // namespace morvane::publier
