#pragma once

#include "install/install_pipeline.h"
#include "install/requests.h"
#include "poste/actions.h"
#include "poste/progress.h"
#include "poste/station.h"

#include <vector>

// The administrator's agent and the users of a managed station: requests in, outcomes out.
namespace morvane::poste {

// What a run of the requests did to the apps, and what it answers each request.
struct RequestsRun {
    std::vector<ActionOutcome> outcomes;
    RequestAnswers answers;
};

// "demandes": takes the requests the users left in the spool (each file removed, hostile ones
// refused and logged), oldest first whoever left them, and does the first one of each app as its
// command would (an install of an app already there, an update of an app up to date, an
// uninstall of an app not installed: nothing to do), open apps dealt with by the rule. Every
// request a window left gets its own answer: a later one for an app already asked "déjà
// demandée", one for an app the catalogue lacks or the administrator excludes refused.
RequestsRun run_requests(Station& station, ProgressView& view, const RunOptions& options);

// The record of what came of each app's last action and of each request: the superuser's
// etat.json, which the users' windows read, or a user's run's own, in its cache. What the
// station's report says.
fs::path outcomes_record_path(const RunScope& scope);
void record_outcomes_of(const std::vector<ActionOutcome>& outcomes, const RequestAnswers& answers,
                        const RunScope& scope);

} // namespace morvane::poste
