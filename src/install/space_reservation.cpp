#include "install/space_reservation.h"

#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utility>

namespace morvane {
namespace {

std::mutex reservations_lock;
std::map<dev_t, std::uint64_t> reserved; // by volume

// The folder, or the nearest of its parents that exists: its volume and free bytes. A volume
// whose free space cannot be known sets no bound (what the system says of the writes does).
struct Volume {
    dev_t device = 0;
    std::uint64_t free = std::numeric_limits<std::uint64_t>::max();
};
Volume volume_of(std::filesystem::path folder) {
    struct stat info {};
    while (::stat(folder.c_str(), &info) != 0) {
        if (!folder.has_relative_path()) {
            return {};
        }
        folder = folder.parent_path();
    }
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) {
        return {info.st_dev};
    }
    return {info.st_dev, static_cast<std::uint64_t>(space.f_bavail) *
                             static_cast<std::uint64_t>(space.f_frsize)};
}

// What is left for a new install, the lock held.
std::uint64_t left(const Volume& volume, std::uint64_t margin) {
    const std::uint64_t others = reserved[volume.device];
    const std::uint64_t kept = margin + others;
    return volume.free > kept ? volume.free - kept : 0;
}

} // namespace

std::uint64_t SpaceReservation::available(const std::filesystem::path& folder,
                                          std::uint64_t margin) {
    const Volume volume = volume_of(folder);
    std::lock_guard guard(reservations_lock);
    return left(volume, margin);
}

std::optional<SpaceReservation> SpaceReservation::take(const std::filesystem::path& folder,
                                                       std::uint64_t bytes, std::uint64_t margin) {
    const Volume volume = volume_of(folder);
    std::lock_guard guard(reservations_lock);
    if (bytes > left(volume, margin)) {
        return std::nullopt;
    }
    reserved[volume.device] += bytes;
    return SpaceReservation(volume.device, bytes);
}

SpaceReservation::SpaceReservation(SpaceReservation&& other) noexcept
    : volume_(other.volume_), bytes_(std::exchange(other.bytes_, 0)) {}

SpaceReservation::~SpaceReservation() {
    if (bytes_ == 0) {
        return;
    }
    std::lock_guard guard(reservations_lock);
    reserved[volume_] -= bytes_;
}

} // namespace morvane
