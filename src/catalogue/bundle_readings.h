#pragma once

#include "base/folder_listing.h"
#include "catalogue/bundle.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvane {

namespace fs = std::filesystem;

// The bundle readings of one periodic scan (the source folder's, the installed apps'), kept from
// one scan to the next so that an unchanged bundle is not read again: the scans run on the UI
// thread every few seconds and almost every Info.plist they meet is the one they read last time.
// A reading is used again only while its Info.plist keeps the stamp it had when it was read;
// anything else (changed, replaced, new) is read as read_bundle_info reads it, so a scan gives
// exactly what it would give without the readings. Owned by the UI thread.
class BundleReadings {
  public:
    // The file system's clock: wall-clock time in nanoseconds since the Unix epoch.
    using Clock = std::function<std::int64_t()>;

    BundleReadings();
    explicit BundleReadings(Clock clock);

    // What read_bundle_info gives for the bundle `name` listed in `folder`.
    std::optional<BundleInfo> read(const OpenFolder& folder, const std::string& name);

    // The same without the look for the icon file, for scans that use only the identifier and
    // version: icon_file is the file the Info.plist names, existing or not. Null when the bundle
    // cannot be used. Valid until the end of the scan.
    const BundleInfo* read_without_icon(const OpenFolder& folder, const std::string& name);

    // Ends a scan: the readings of bundles it did not read (gone, renamed) are forgotten.
    void finish_scan();

    // How many Info.plist files have been read rather than taken from the kept readings.
    std::size_t files_read() const { return files_read_; }

  private:
    struct Reading {
        FileStamp stamp;
        bool settled = false; // the stamp can be trusted to change with the next write
        std::optional<BundleInfo> info;
        std::string icon_in_folder; // the icon file's path relative to the folder
    };

    const Reading* find_or_read(const OpenFolder& folder, const std::string& name);

    Clock clock_;
    std::unordered_map<std::string, Reading> last_scan_; // by bundle path
    std::unordered_map<std::string, Reading> this_scan_;
    std::size_t files_read_ = 0;
    std::string key_, relative_; // kept to spare allocations per bundle
};

} // namespace morvane
