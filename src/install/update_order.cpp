/*
 * Sets the launcher's own update apart from the others, and tells when those others have ended.
 */
#include "install/update_order.h"

namespace morvane {

bool updated_last(const AppEntry& entry) {
    return entry.bundle_id == launcher_bundle_id;
}

UpdateAllPlan plan_update_all(const std::vector<AppEntry>& updatable) {
    UpdateAllPlan plan;
    for (const AppEntry& entry : updatable) {
        if (updated_last(entry)) {
            // A second launcher entry would replace the first.
            plan.launcher_after = entry;
        } else {
            plan.now.push_back(entry);
        }
    }
    return plan;
}

bool all_ended(const std::vector<std::string>& bundle_ids, const TaskMap& tasks) {
    for (const std::string& id : bundle_ids) {
        // An id absent from the map counts as ended, so an empty list gives true.
        if (const auto found = tasks.find(id); found != tasks.end() && found->second.is_running()) {
            return false;
        }
    }
    return true;
}

} // namespace morvane
