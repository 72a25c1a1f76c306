#include "catalogue/bundle_readings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>

namespace morvane {
namespace {

// Longer than the coarsest tick of the file systems a suite lives on.
constexpr std::int64_t settling_ns = 2'000'000'000;

std::int64_t wall_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool is_settled(const FileStamp& stamp, std::int64_t now_ns) {
    return now_ns - std::max(stamp.modified_ns, stamp.changed_ns) >= settling_ns;
}

BundleReadings::BundleReadings() : BundleReadings(wall_clock_ns) {}

BundleReadings::BundleReadings(Clock clock) : clock_(std::move(clock)) {}

BundleReadings::Reading* BundleReadings::find_or_read(const OpenFolder& folder,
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
            Reading& reading = this_scan_.insert(last_scan_.extract(kept)).position->second;
            changed_ = changed_ || reading.place != met_;
            reading.place = met_++;
            return &reading;
        }
        last_scan_.erase(kept);
    } else if (const auto again = this_scan_.find(key_); again != this_scan_.end()) {
        changed_ = true;
        return &again->second; // a bundle met twice in one scan
    }
    changed_ = true;
    const std::int64_t now = clock_();
    std::optional<InfoPlistReading> fresh = read_info_plist(folder.path() / name);
    ++files_read_;
    if (!fresh) {
        return nullptr; // nothing lasting was learnt: read again next time
    }
    Reading reading{fresh->stamp, is_settled(fresh->stamp, now), std::move(fresh->info)};
    if (reading.info && reading.info->icon_file) {
        reading.icon_in_folder =
            name + "/Contents/Resources/" + reading.info->icon_file->filename().native();
    }
    reading.place = met_++;
    return &this_scan_.emplace(key_, std::move(reading)).first->second;
}

const BundleInfo* BundleReadings::read_without_icon(const OpenFolder& folder,
                                                    const std::string& name) {
    const Reading* reading = find_or_read(folder, name);
    return reading && reading->info ? &*reading->info : nullptr;
}

BundleReadings::View BundleReadings::read(const OpenFolder& folder, const std::string& name) {
    Reading* reading = find_or_read(folder, name);
    if (!reading || !reading->info) {
        return {};
    }
    // The icon can come or go without the Info.plist changing: it is looked for every time.
    const bool icon_found =
        reading->info->icon_file && folder.regular_file_stamp(reading->icon_in_folder.c_str());
    changed_ = changed_ || reading->icon_found != icon_found;
    reading->icon_found = icon_found;
    return {&*reading->info, icon_found};
}

bool BundleReadings::finish_scan() {
    // Whatever is left of the last scan is of bundles this one did not meet.
    const bool same = !changed_ && last_scan_.empty();
    std::swap(last_scan_, this_scan_);
    this_scan_.clear();
    met_ = 0;
    changed_ = false;
    static std::atomic<std::uint64_t> scans_ended{0};
    scan_before_id_ = last_scan_id_;
    last_scan_id_ = ++scans_ended;
    return same;
}

} // namespace morvane
