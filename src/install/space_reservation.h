#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

// The room the installs under way in this process count on, by volume. An install made from its
// file list writes its whole bundle before anything is put in place: installs started together
// ("Tout installer", the station tool's --tout) would otherwise each count on the same free
// space, and together fill the disk.
namespace morvane {

class SpaceReservation {
  public:
    // What a new install may count on in the volume of `folder` (the folder, or the nearest of
    // its parents that exists): its free space, less `margin`, less what the other installs
    // under way reserved there. No bound when the free space cannot be known.
    static std::uint64_t available(const std::filesystem::path& folder, std::uint64_t margin);

    // Reserves `bytes` there when that much is still available; nothing otherwise.
    static std::optional<SpaceReservation> take(const std::filesystem::path& folder,
                                                std::uint64_t bytes, std::uint64_t margin);

    SpaceReservation(SpaceReservation&& other) noexcept;
    SpaceReservation& operator=(SpaceReservation&&) = delete;
    SpaceReservation(const SpaceReservation&) = delete;
    ~SpaceReservation(); // gives the room back

  private:
    SpaceReservation(dev_t volume, std::uint64_t bytes) : volume_(volume), bytes_(bytes) {}
    dev_t volume_;
    std::uint64_t bytes_;
};

} // namespace morvane
