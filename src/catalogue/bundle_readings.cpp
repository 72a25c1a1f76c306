#include "catalogue/bundle_readings.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace morvane {
namespace {

// File times are kept to a tick of the file system's clock (2 s on FAT keys, 1 s on HFS+, a few
// milliseconds on Linux): a file written again within the tick in which it was read keeps its
// stamp. A reading is trusted only when the file's last change was older than that when it
// was read; a younger one is read again at each scan until it is.
constexpr std::int64_t settling_ns = 2'000'000'000;

std::int64_t wall_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

BundleReadings::BundleReadings() : BundleReadings(wall_clock_ns) {}

BundleReadings::BundleReadings(Clock clock) : clock_(std::move(clock)) {}

const BundleReadings::Reading* BundleReadings::find_or_read(const OpenFolder& folder,
                                                            const std::string& name) {
    key_.assign(folder.path().native()).append("/").append(name);
    relative_.assign(name).append("/Contents/Info.plist");
    const std::optional<FileStamp> stamp = folder.regular_file_stamp(relative_.c_str());
    if (!stamp || stamp->size > max_info_plist_size) {
        return nullptr; // what a reading would find too, without opening the file
    }
    if (const auto kept = last_scan_.find(key_); kept != last_scan_.end()) {
        if (kept->second.settled && kept->second.stamp == *stamp) {
            // Moved over as it is, key and all.
            return &this_scan_.insert(last_scan_.extract(kept)).position->second;
        }
        last_scan_.erase(kept);
    } else if (const auto again = this_scan_.find(key_); again != this_scan_.end()) {
        return &again->second; // a bundle met twice in one scan
    }
    const std::int64_t now = clock_();
    std::optional<InfoPlistReading> fresh = read_info_plist(folder.path() / name);
    ++files_read_;
    if (!fresh) {
        return nullptr; // nothing lasting was learnt: read again next time
    }
    const std::int64_t last_change = std::max(fresh->stamp.modified_ns, fresh->stamp.changed_ns);
    Reading reading{fresh->stamp, now - last_change >= settling_ns, std::move(fresh->info), {}};
    if (reading.info && reading.info->icon_file) {
        reading.icon_in_folder =
            name + "/Contents/Resources/" + reading.info->icon_file->filename().native();
    }
    return &this_scan_.emplace(key_, std::move(reading)).first->second;
}

const BundleInfo* BundleReadings::read_without_icon(const OpenFolder& folder,
                                                    const std::string& name) {
    const Reading* reading = find_or_read(folder, name);
    return reading && reading->info ? &*reading->info : nullptr;
}

std::optional<BundleInfo> BundleReadings::read(const OpenFolder& folder, const std::string& name) {
    const Reading* reading = find_or_read(folder, name);
    if (!reading || !reading->info) {
        return std::nullopt;
    }
    BundleInfo info = *reading->info;
    // The icon can come or go without the Info.plist changing: it is looked for every time.
    if (info.icon_file && !folder.regular_file_stamp(reading->icon_in_folder.c_str())) {
        info.icon_file.reset();
    }
    return info;
}

void BundleReadings::finish_scan() {
    // Whatever is left of the last scan is of bundles this one did not meet.
    std::swap(last_scan_, this_scan_);
    this_scan_.clear();
}

} // namespace morvane
