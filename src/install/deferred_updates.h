#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The updates put off because their app was open, as the station tool's record keeps them
// ("en_attente" of etat.json) until each is applied: what waits, since when, and by when.
namespace morvane {

struct PendingUpdate {
    std::string name;
    std::string version;
    std::int64_t since = 0;                  // the first time it was put off (Unix seconds)
    std::optional<std::int64_t> deadline;    // past it, the app is closed to be updated
    std::optional<std::int64_t> notice_ends; // once its users were told: when it is closed
    bool fetched = false;                    // the new copy waits in the cache, ready
    bool overdue = false;                    // past its deadline, and it would not quit
    bool operator==(const PendingUpdate&) const = default;
};
using PendingUpdates = std::map<std::string, PendingUpdate>; // bundle identifier → update

// "en_attente" as the record writes it: per app "nom", "version", "depuis" and "depuis_epoque",
// "echeance" and "echeance_epoque" (null without a deadline), "preavis_fin_epoque" (null until
// the users are told), "preparee", "depassee".
nlohmann::json pending_json(const PendingUpdates& pending);
// One app's entry of it, as the station's record and listing show it ("differee").
nlohmann::json pending_item_json(const PendingUpdate& update);

// The record's "en_attente", each entry checked; what is not of its shape is left out.
PendingUpdates parse_pending(const nlohmann::json& value);

} // namespace morvane
