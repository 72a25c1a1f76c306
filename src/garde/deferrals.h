#pragma once

#include "garde/agent_service.h"
#include "install/deferred_updates.h"
#include "install/update_deadline.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The deferred updates of the agent's record are this part's own: their dates decide when an
// app is closed under its users, so none comes from the worker. The worker's record says which
// updates still wait; this part gives each its first deferral, its deadline, its notice and
// whether it went overdue, and believes a new one only when it sees the app open and the version
// offered by the catalogue it verified.
namespace morvane {

// What this part knows of the apps when it keeps the record's deferred updates.
struct DeferralFacts {
    // The name under which the update of the app to `version` waits, when this part can vouch
    // for it (the app is installed and open, the version one of the verified catalogue).
    std::function<std::optional<std::string>(const std::string& bundle_id,
                                             const std::string& version)>
        waits;
    // Whether the update's copy waits, fetched ahead, in the system's cache.
    std::function<bool(const std::string& bundle_id, const PendingUpdate& update)> fetched;
    // The apps this run asked to quit by their deadline, which stayed open.
    std::set<std::string> overdue;
};

// The deferred updates to keep: those `given` names, as `kept` had them, or new by `facts`.
PendingUpdates kept_deferrals(const PendingUpdates& kept, const PendingUpdates& given,
                              const DeferralFacts& facts, const DeadlineRules& rules,
                              std::int64_t now);

// How an update goes about the app when it is open: in the follow-up of deferred updates, quit
// once the deadline and notice of this part's record are over, else left open; in any other run,
// the command line's rule.
OpenAppRule update_rule_for(const std::string& bundle_id, const FrontRun& run);

// The worker's record written, its deferred updates as this part keeps them.
AgentAnswer record_for_worker(std::string_view payload, const FrontRun& run);

// The users who have the app open told, when this part's own record says the notice starts now,
// and the notice's end kept; the notice's text, and whom it reached on a second line.
AgentAnswer notice_for_worker(const std::string& bundle_id, const FrontRun& run);

} // namespace morvane
