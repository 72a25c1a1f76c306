/*
 * Scans the agent's pending updates and returns the first one to ask about, with its text, or
 * nothing. It keeps no state: earlier answers count only through `answered`.
 */
#include "ui/model/deadline_question.h"

#include "install/update_deadline.h"

namespace morvane::ui {

std::optional<DeadlineQuestion>
deadline_question(const PendingUpdates& pending, const std::unordered_set<std::string>& open_here,
                  const std::unordered_map<std::string, std::int64_t>& answered, std::int64_t now) {
    for (const auto& [bundle_id, update] : pending) {
        if (!update.notice_ends || now >= *update.notice_ends || !open_here.contains(bundle_id)) {
            continue;
        }
        // An answer belongs to one deadline: stored as 1000, it no longer matches once notice_ends
        // becomes 2000, and the question returns.
        if (const auto seen = answered.find(bundle_id);
            seen != answered.end() && seen->second == *update.notice_ends) {
            continue;
        }
        return DeadlineQuestion{
            bundle_id, *update.notice_ends,
            closing_notice_text(update.name, update.version, *update.notice_ends, now)};
    }
    return std::nullopt;
}

} // namespace morvane::ui
