#pragma once

#include "app/run_scope.h"
#include "catalogue/app_entry.h"
#include "enligne/catalogue_dates.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// What the launcher knows of the server's catalogue: the last list that was downloaded,
// verified and read, and how the last fetch went.
struct OnlineCatalogue {
    // Whose run fetches it: whose folders keep the catalogue and the newest one accepted.
    RunScope scope;
    std::vector<AppEntry> entries;
    // The newest numbered catalogue this run accepted.
    std::optional<AcceptedCatalogue> accepted;
    // Of the catalogue that gave the entries: the SHA-256 of its bytes and its expiry.
    std::string sha256;
    std::optional<std::int64_t> expiration;
    // Grows each time a fetch brings a catalogue whose bytes differ from the last one's: the
    // list shown is then read again at once.
    std::uint64_t revision = 0;
    std::optional<std::string> error; // the last fetch's failure, until a fetch succeeds
    // What the last catalogue accepted needs said: it is the studio's mirror's, the server not
    // answering.
    std::optional<std::string> notice;
    std::optional<std::chrono::steady_clock::time_point> last_attempt;
    bool in_progress = false;
    // The fetch under way: when it started, and which one it is. A fetch still under way past
    // its time bound may be replaced by a new one; what the old one brings is then dropped.
    std::optional<std::chrono::steady_clock::time_point> fetch_started;
    std::uint64_t fetch_number = 0;
};

} // namespace morvane
