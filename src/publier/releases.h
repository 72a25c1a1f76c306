#pragma once

#include "base/result.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// An app's versions within the signed catalogue, as the publisher steers them. Its element keeps
// "mac" (the version offered to every station, which older launchers read), and may add:
//   "versions_anterieures"  the earlier versions still served, newest first, each an offer of
//                           the shape of "mac" (its archive or parts, its file list, what it
//                           brings, its minimum macOS);
//   "anneaux"               {ring name: offer}, the version offered to the stations of a ring
//                           only (a pilot group);
//   "retirees"              the versions the publisher withdrew: offered to no station, and the
//                           stations that hold one go back to the version offered to them.
namespace morvane::publier {

using Json = nlohmann::ordered_json;

// How many earlier versions of each app stay served unless told.
inline constexpr std::size_t default_kept_versions = 3;

// Where a new version goes: to every station, or to one ring's.
struct ReleaseRules {
    std::optional<std::string> ring;
    std::size_t keep = default_kept_versions;
};

// The app's element with the freshly published version `fresh` (an element whose "mac" is that
// version's offer) merged into its `previous` element, when it had one: to production (the
// previous production among the earlier versions; the rings it passes dropped) or to the ring
// only (production kept). The earlier versions beyond `keep` leave the list. A version the
// publisher withdrew is not published again.
Result<Json> merge_release(Json fresh, const Json* previous, const ReleaseRules& rules);

// `promouvoir`: the version a ring is offered becomes the one offered to all (production's before
// it among the earlier versions), the rings it passes dropped.
Result<Json> promote(Json element, const std::string& version, std::size_t keep);

// `retirer`: the version is offered no more, and is listed among the withdrawn; when it was
// production's, the newest earlier version that is not withdrawn takes its place.
Result<Json> withdraw(Json element, const std::string& version, std::size_t keep);

// Every version the element offers (production's, the earlier ones, the rings'), each once.
std::vector<std::string> listed_versions(const Json& element);

// Every offer of the element, with the version it offers and where it is listed.
struct ListedOffer {
    std::string version;
    std::string place; // "production", "antérieure", "anneau pilote"
    const Json* offer;
};
std::vector<ListedOffer> listed_offers(const Json& element);

} // namespace morvane::publier
