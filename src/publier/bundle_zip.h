#pragma once

#include "base/result.h"

#include <filesystem>

namespace morvane::publier {

namespace fs = std::filesystem;

// Writes `bundle` as a zip archive to `output`, with the bundle folder itself as its only
// top-level item. Modes and symbolic links are kept. The bytes depend only on the tree: entries
// go in name order and carry the files' own modification times, so an unchanged bundle always
// gives the same archive.
Status write_bundle_zip(const fs::path& bundle, const fs::path& output);

} // namespace morvane::publier
