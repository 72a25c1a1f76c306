#pragma once

#include "base/result.h"
#include "publier/publish.h"
#include "publier/releases.h"

#include <filesystem>

namespace morvane::publier {

namespace fs = std::filesystem;

// Takes out of the published tree what no version the catalogue lists uses any more: the
// folders of the versions of its apps that it no longer offers (pruned, or withdrawn), and the
// contents and patches that no listed version's file list names. A file list that cannot be read
// leaves every content where it is. Says what went.
Status prune_tree(const fs::path& root, const Json& apps, const Report& report);

} // namespace morvane::publier
