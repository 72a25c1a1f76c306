#pragma once

#include "app/repaint.h"
#include "base/shared.h"
#include "enligne/online_catalogue.h"

#include <chrono>
#include <cstdint>

namespace morvane {

// The most the catalogue and its signature may weigh. A catalogue of the whole suite, every
// archive in parts, is a few tens of kilobytes: 1 MiB leaves room for a suite many times larger
// while a broken or hostile server cannot fill memory or disk. The signature is 128 digits and
// a line break.
inline constexpr std::uint64_t catalogue_size_limit = 1024 * 1024;
inline constexpr std::uint64_t signature_size_limit = 1024;

// A fetch is due when none was ever tried or the last one ended this long ago.
inline constexpr auto catalogue_refetch_interval = std::chrono::seconds(600);

// The catalogue and its signature must both arrive within this time; a fetch still under way
// after it is ended, and "Actualiser" may start another.
inline constexpr auto catalogue_fetch_time_limit = std::chrono::seconds(120);

// Starts a fetch of the server's catalogue on its own thread when one is due or forced, and
// none is running (or the one running is past its time limit). `repaint` (may be empty) wakes
// the window when the fetch ends.
void start_catalogue_fetch(
    const Shared<OnlineCatalogue>& catalogue, bool force, const RepaintRequest& repaint,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The fetch itself: publishes the new list, or the reason there is none. `number` names the
// fetch among those started (0: it is the one the state expects, as a caller that ran it on its
// own thread without starting it). Both files must arrive within `time_limit`.
void fetch_online_catalogue(
    const Shared<OnlineCatalogue>& catalogue, const RepaintRequest& repaint,
    std::uint64_t number = 0,
    std::chrono::steady_clock::duration time_limit = catalogue_fetch_time_limit);

} // namespace morvane
