#pragma once

#include "app/tasks.h"

#include <string>
#include <vector>

namespace morvane {

// How one app of "Tout installer" or "Tout mettre à jour" ended.
struct BatchEnd {
    std::string name;
    TaskMessage::Kind kind = TaskMessage::Kind::Done;
    std::string text;
};

// The status line once every app of the click has ended: "7 apps installées", or "6 apps
// installées, 1 échec : Proxys (disque plein)." (with "mises à jour" for updates); an app whose
// update waits for it to close counts apart ("1 différée"). `ok` is false when one failed.
struct BatchSummary {
    bool ok = true;
    std::string text;
};
BatchSummary batch_summary(bool updates, const std::vector<BatchEnd>& ends);

} // namespace morvane
