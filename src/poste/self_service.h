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
// dealt with by the rule. A request for an app the administrator excludes is refused.
std::vector<ActionOutcome> run_requests(Station& station, ProgressView& view,
                                        const RunOptions& options);

// The record of what came of each app's last action: the superuser's etat.json, which the users'
// windows read, or a user's run's own, in its cache. What the station's report says.
fs::path outcomes_record_path();
void record_outcomes_of(const std::vector<ActionOutcome>& outcomes);

} // namespace morvane::poste
