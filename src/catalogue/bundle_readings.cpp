#include "catalogue/bundle_readings.h"

#include <algorithm>
#include <chrono>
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

const BundleInfo* BundleReadings::read_without_icon(const fs::path& bundle) {
    const std::string& key = bundle.native();
    if (const auto read_in_this_scan = this_scan_.find(key);
        read_in_this_scan != this_scan_.end()) {
        return read_in_this_scan->second.info ? &*read_in_this_scan->second.info : nullptr;
    }
    const std::optional<FileStamp> stamp =
        regular_file_stamp((key + "/Contents/Info.plist").c_str());
    if (!stamp || stamp->size > max_info_plist_size) {
        return nullptr; // what a reading would find too, without opening the file
    }
    Reading* reading = nullptr;
    const auto kept = last_scan_.find(key);
    if (kept != last_scan_.end() && kept->second.settled && kept->second.stamp == *stamp) {
        reading = &this_scan_.emplace(key, std::move(kept->second)).first->second;
        last_scan_.erase(kept);
    } else {
        const std::int64_t now = clock_();
        std::optional<InfoPlistReading> fresh = read_info_plist(bundle);
        ++files_read_;
        if (!fresh) {
            return nullptr; // nothing lasting was learnt: read again next time
        }
        const std::int64_t last_change =
            std::max(fresh->stamp.modified_ns, fresh->stamp.changed_ns);
        reading = &this_scan_
                       .emplace(key, Reading{fresh->stamp, now - last_change >= settling_ns,
                                             std::move(fresh->info)})
                       .first->second;
    }
    return reading->info ? &*reading->info : nullptr;
}

std::optional<BundleInfo> BundleReadings::read(const fs::path& bundle) {
    const BundleInfo* kept = read_without_icon(bundle);
    if (!kept) {
        return std::nullopt;
    }
    BundleInfo info = *kept;
    drop_missing_icon(info);
    return info;
}

void BundleReadings::finish_scan() {
    last_scan_ = std::move(this_scan_);
    this_scan_.clear();
}

} // namespace morvane
