#pragma once

#include "catalogue/app_entry.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// What the launcher knows of the server's catalogue: the last list that was downloaded,
// verified and read, and how the last fetch went.
struct OnlineCatalogue {
    std::vector<AppEntry> entries;
    // Of the catalogue that gave the entries: its publication number and expiry (Unix time).
    std::optional<std::uint64_t> publication;
    std::optional<std::int64_t> expiration;
    std::optional<std::string> error; // the last fetch's failure, until a fetch succeeds
    std::optional<std::chrono::steady_clock::time_point> last_attempt;
    bool in_progress = false;
};

} // namespace morvane
