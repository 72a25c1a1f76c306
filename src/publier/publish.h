#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace morvane::publier {

namespace fs = std::filesystem;

// Archives larger than this are published in parts of this size (the last one shorter); an
// archive of exactly this size or less is published whole, without parts. Parts stay small
// so that a launcher whose connection breaks takes up again with little lost.
inline constexpr std::uint64_t default_part_size = 8u << 20;

// How long a signed catalogue stays current in the launchers: past that, they say so (a server
// frozen on an old catalogue shows). Republishing renews it once half of it has passed.
inline constexpr std::int64_t default_validity_days = 30;
inline constexpr std::int64_t max_validity_days = 3660;

struct PublishRequest {
    fs::path source;   // a "Morvane Tools" folder of .app bundles
    fs::path key_file; // the publisher's private key
    fs::path output;   // the server's tree, created or brought up to date
    std::uint64_t part_size = default_part_size;
    std::int64_t validity_days = default_validity_days;
    // "--anneau": the folder's new versions go to that ring only, production keeps its own.
    std::optional<std::string> ring;
    std::size_t keep = 3; // "--garder": the earlier versions of each app still served
};

// `promouvoir` and `retirer`: one app's version steered in a published tree, signed anew.
struct SteerRequest {
    enum class Kind { Promote, Withdraw } kind = Kind::Promote;
    fs::path folder;   // the server's tree
    fs::path key_file; // the publisher's private key
    std::string app;   // a bundle identifier or an app's name
    std::string version;
    std::size_t keep = 3;
    std::int64_t validity_days = default_validity_days;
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
//   catalogue.json, catalogue.json.sig  with a publication number above the last one's, and
//                                         an expiry
// Files whose bytes would not change are left untouched; so is the catalogue of an unchanged
// suite until half of its validity has passed. Nothing is written when the source
// folder has an app that cannot be published.
Status publish_suite(const PublishRequest& request, const Report& report);

// Promotes a ring's version to production, or withdraws a version, in the tree's catalogue, which
// is signed anew (its number up, a new expiry); what no listed version uses any more is pruned.
Status steer_release(const SteerRequest& request, const Report& report);

} // namespace morvane::publier
