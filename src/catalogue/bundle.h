#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace morvane {

namespace fs = std::filesystem;

// What a bundle's Info.plist says about it.
struct BundleInfo {
    std::string name; // the bundle folder's name without its extension
    std::string bundle_id;
    std::string version;
    std::string executable;
    std::optional<fs::path> icon_file; // an existing file under Contents/Resources
};

// Reads Contents/Info.plist (XML or binary); nothing when the bundle cannot be used.
std::optional<BundleInfo> read_bundle_info(const fs::path& bundle);

} // namespace morvane
