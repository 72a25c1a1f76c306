#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace morvane::publier {

namespace fs = std::filesystem;

// Archives larger than this are published in parts of this size (the last one shorter); an
// archive of exactly this size or less is published whole, without parts. Parts stay small
// because the launcher holds one whole part in memory while it assembles an archive.
inline constexpr std::uint64_t default_part_size = 8u << 20;

struct PublishRequest {
    fs::path source;   // a "Morvane Tools" folder of .app bundles
    fs::path key_file; // the publisher's private key
    fs::path output;   // the server's tree, created or brought up to date
    std::uint64_t part_size = default_part_size;
};

// A line for the publisher, as work progresses.
using Report = std::function<void(const std::string& line)>;

// Brings the server tree up to date with the source folder:
//   apps/<bundle id>/<version>/<Name>.zip      the archive, when it fits in one part
//   apps/<bundle id>/<version>/<Name>.zip.partie01, …02 …   its parts otherwise (the manifest's
//                                               "chemin" still names the whole, which is not
//                                               kept: the launcher only downloads parts)
//   apps/<bundle id>/<version>/icone.png        a PNG of at most 128 pixels, when the app has
//                                               an icon
//   catalogue.json, catalogue.json.sig
// Files whose bytes would not change are left untouched. Nothing is written when the source
// folder has an app that cannot be published.
Status publish_suite(const PublishRequest& request, const Report& report);

} // namespace morvane::publier
