#pragma once

#include "install/deferred_updates.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The question the window asks within the notice the administrator gives before an open app is
// closed for its update: which app, and what it says. Decided from the agent's record alone.
namespace morvane::ui {

struct DeadlineQuestion {
    std::string bundle_id;
    std::int64_t notice_ends = 0;
    std::string text; // "Chutiers sera fermée à 19:05 pour passer à la 2.3 : enregistrez …"
    bool operator==(const DeadlineQuestion&) const = default;
};

inline constexpr const char* close_now_label = "Fermer et mettre à jour maintenant";
inline constexpr const char* later_label = "Plus tard";

// The app to ask about now: its notice runs, this user has it open, and this user did not
// answer that notice already ("Plus tard" leaves the deadline where it is, and is not asked
// again within the same notice). The first such app by identifier; none otherwise.
std::optional<DeadlineQuestion>
deadline_question(const PendingUpdates& pending, const std::unordered_set<std::string>& open_here,
                  const std::unordered_map<std::string, std::int64_t>& answered, std::int64_t now);

} // namespace morvane::ui
