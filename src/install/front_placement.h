#pragma once

#include "base/result.h"
#include "install/install_pipeline.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// In the superuser's run its worker makes each new copy, but the privileged part puts it in
// place: the worker stages the copy in a folder of its own cache and hands it over with the
// version's file list, or, for a version published without one, hands over the verified archive
// alone. The privileged part believes neither: it finds the version in the catalogue it verified
// itself, by the list's SHA-256 or the archive's, and installs only what that version holds.
namespace morvane {

namespace fs = std::filesystem;

// What the worker asks: "copie" (its staged copy, with the list), "archive" (the archive, and
// the list when the version has one) or "dossier" (a bundle of the run's source folder, which
// the privileged part copies itself, as the run would as one process), or the same followed by
// " d'avance" for a copy fetched ahead for an open app (put in the system's cache, not the
// install folder); the app, the copy's name, and for the log the change ("Chutiers 2.2 → 2.3")
// and where the copy came from (for "dossier", the bundle's name in the source folder). One
// line each.
struct PlacementAsked {
    enum class Form { Copy, Archive, Folder } form = Form::Copy;
    bool ahead = false;
    std::string bundle_id;
    std::string copy_name;
    std::string change;
    std::string source;
    bool operator==(const PlacementAsked&) const = default;
};
std::string placement_payload(const PlacementAsked& asked);
// None for anything but five lines of the right shape: a known form, an identifier and a copy
// name that are plain file names, a change and a source of at most 512 bytes of UTF-8 each.
std::optional<PlacementAsked> parse_placement(std::string_view payload);

// The worker's install: the copy staged by `stage` in its own cache (or nothing staged, for the
// archive), then put in place by the privileged part; its destination, or why not (deferred when
// the app was open and the rule left it so).
Result<fs::path> place_through_front(const Stager& stage, const InstallRequest& request);

} // namespace morvane
