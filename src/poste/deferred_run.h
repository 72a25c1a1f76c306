#pragma once

#include "poste/actions.h"
#include "poste/progress.h"
#include "poste/report.h"
#include "poste/station.h"

#include <cstdint>
#include <vector>

// The updates put off because their app was open: kept in the station tool's record (since
// when, by when, fetched ahead or not) by every run, and applied by the follow-up the schedule
// runs every few minutes ("mettre-a-jour --differees") once the app is closed, or by the
// administrator's deadline, after the users who have it open were told.
namespace morvane::poste {

// After a run: the updates it put off kept (the first deferral's time stays), those it applied
// forgotten, and those the station no longer needs (the app updated otherwise, or gone) dropped
// with their copy.
// The station's `pending` is what the record says afterwards.
void record_deferred_of(Station& station, const std::vector<ActionOutcome>& outcomes,
                        std::int64_t now);

// "mettre-a-jour --differees". Nothing waits: returns at once, reading nothing from the network.
// Otherwise each app is dealt with as its deadline says (the copy fetched ahead installed once
// the app is closed; past the deadline its users told, then after the notice the app asked to
// quit, updated and reopened for them); only an update that had nothing fetched ahead reads the
// source. The exit status, as the other commands'.
int run_deferred_updates(const StationChoice& choice, const RunOptions& options,
                         const Report& report, ProgressView& view);

} // namespace morvane::poste
