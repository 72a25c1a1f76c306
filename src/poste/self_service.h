#pragma once

#include "install/install_pipeline.h"
#include "poste/actions.h"
#include "poste/progress.h"
#include "poste/station.h"

#include <vector>

// The administrator's agent and the users of a managed station: requests in, outcomes out.
namespace morvane::poste {

// "demandes": takes the requests the users left in the spool (each file removed, hostile ones
// refused and logged), does each as its command would (an install of an app already there, an
// update of an app up to date, an uninstall of an app not installed: nothing to do), open apps
// dealt with by the rule.
std::vector<ActionOutcome> run_requests(Station& station, ProgressView& view,
                                        const OpenAppRule& open_apps);

// The superuser's record of what came of each action, for the users' windows (etat.json).
void record_for_users(const std::vector<ActionOutcome>& outcomes);

} // namespace morvane::poste
