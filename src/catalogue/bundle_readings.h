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

// File times are kept to a tick of the file system's clock (2 s on FAT keys, 1 s on HFS+, a few
// milliseconds on Linux): a file written again within the tick in which it was looked at keeps
// its stamp. A stamp taken at `now_ns` can be trusted to change with the next write only when the
// file's last change was older than that.
bool is_settled(const FileStamp& stamp, std::int64_t now_ns);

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

    // What read_bundle_info gives for the bundle `name` listed in `folder`, without a copy:
    // `info` is null when the bundle cannot be used; `icon_found` says whether the icon file its
    // Info.plist names is there (read_bundle_info leaves icon_file out when it is not). Valid
    // until the next scan begins.
    struct View {
        const BundleInfo* info = nullptr;
        bool icon_found = false;
    };
    View read(const OpenFolder& folder, const std::string& name);

    // The same without the look for the icon file, for scans that use only the identifier and
    // version: icon_file is the file the Info.plist names, existing or not. Null when the bundle
    // cannot be used. Valid until the next scan begins.
    const BundleInfo* read_without_icon(const OpenFolder& folder, const std::string& name);

    // Ends a scan: the readings of bundles it did not read (gone, renamed) are forgotten. True
    // when the scan met the bundles of the scan before in the same order, each with its kept
    // reading and its icon found or missing as before: what was made of that scan stands.
    bool finish_scan();

    // The last scan ended and the one before it, each known by a number no other scan of the
    // process has: what was made of a scan stands for the next one when finish_scan says so.
    std::uint64_t last_scan() const { return last_scan_id_; }
    std::uint64_t scan_before() const { return scan_before_id_; }

    // The file system's clock now.
    std::int64_t now() const { return clock_(); }

    // How many Info.plist files have been read rather than taken from the kept readings.
    std::size_t files_read() const { return files_read_; }

  private:
    struct Reading {
        FileStamp stamp;
        bool settled = false; // the stamp can be trusted to change with the next write
        std::optional<BundleInfo> info;
        std::string icon_in_folder;     // the icon file's path relative to the folder
        std::optional<bool> icon_found; // as the last look found it
        std::size_t place = 0;          // in the order of its scan
    };

    Reading* find_or_read(const OpenFolder& folder, const std::string& name);

    Clock clock_;
    std::unordered_map<std::string, Reading> last_scan_; // by bundle path
    std::unordered_map<std::string, Reading> this_scan_;
    std::size_t files_read_ = 0;
    std::uint64_t last_scan_id_ = 0, scan_before_id_ = 0; // 0: none
    std::size_t met_ = 0;                                 // readings met so far in this scan
    bool changed_ = false;       // this scan has met something the last one did not
    std::string key_, relative_; // kept to spare allocations per bundle
};

} // namespace morvane
