#pragma once

#include "base/files.h"

#include <cstdint>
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
    std::optional<std::string>
        minimum_system; // LSMinimumSystemVersion: the oldest macOS it runs on
};

// Reads Contents/Info.plist (XML or binary); nothing when the bundle cannot be used.
std::optional<BundleInfo> read_bundle_info(const fs::path& bundle);

// The same for the bundle `name` of an open folder (shown as `shown`), read through descriptors
// from that folder down, never through a link; its icon file is not looked for.
std::optional<BundleInfo> read_bundle_info_at(int folder, const std::string& name,
                                              const fs::path& shown);

// Real Info.plist files hold a few kilobytes: a larger one is not read and its bundle is unusable.
inline constexpr std::uint64_t max_info_plist_size = 1024 * 1024;

// What read_bundle_info reads from the Info.plist, for a reader that keeps what it read between
// scans: with the stamp of the file read, and before the icon file is looked for (it can come or
// go without the Info.plist changing).
struct InfoPlistReading {
    FileStamp stamp;
    std::optional<BundleInfo> info; // nothing: the bundle cannot be used; icon_file not checked
};
// Nothing when the Info.plist could not be read whole (missing, not a regular file, too large,
// a read error): unlike a bad content, that says nothing lasting about this version of it.
std::optional<InfoPlistReading> read_info_plist(const fs::path& bundle);

} // namespace morvane
