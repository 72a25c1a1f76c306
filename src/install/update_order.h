#pragma once

#include "app/tasks.h"
#include "catalogue/app_entry.h"

#include <optional>
#include <string>
#include <vector>

// "Tout mettre à jour": which updates start at once, and whether the launcher's own waits.
namespace morvane {

// The launcher's own update ends the process once it has replaced the running copy, cutting
// any update still under way (and the station tool's replaces the window's program): whoever
// updates several apps updates it after the others, once they have ended.
bool updated_last(const AppEntry& entry);

struct UpdateAllPlan {
    std::vector<AppEntry> now;              // in list order
    std::optional<AppEntry> launcher_after; // the launcher's entry, when it is updatable
};

UpdateAllPlan plan_update_all(const std::vector<AppEntry>& updatable);

// Whether none of these apps has a task under way any more.
bool all_ended(const std::vector<std::string>& bundle_ids, const TaskMap& tasks);

} // namespace morvane
