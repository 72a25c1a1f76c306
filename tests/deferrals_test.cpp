// The privileged part keeps the dates of the deferred updates itself: a worker's record can
// drop an update, not date one, nor start or end its notice.
#include "garde/deferrals.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Times are whole seconds, so an hour is 3600 and a delay in hours is multiplied by it. A fixed
// present makes the expected dates exact.
constexpr std::int64_t now = 1'800'000'000;
constexpr std::int64_t hour = 3600;

TEST(KeptDeferrals, TheDatesAreThePrivilegedPartsAndANewOneMustBeSeen) {
    // Deferred 50 hours ago, with a notice that still has one minute to run: the notice outlives a
    // 48-hour deadline, which passed two hours ago.
    const PendingUpdate kept_update{
        .name = "Outil", .version = "2.0", .since = now - 50 * hour, .notice_ends = now + 60};
    const PendingUpdates kept{{"com.quelbrin.outil", kept_update}};
    // What the privileged part can find out by itself. waits gives the app's name when that
    // version is waiting and nothing otherwise; the name in the result comes from here, not from
    // the worker.
    const DeferralFacts facts{
        .waits = [](const std::string& id,
                    const std::string& version) -> std::optional<std::string> {
            // Open, and offered in 3.0 only.
            if (version != "3.0" || (id != "com.quelbrin.outil" && id != "com.quelbrin.vu")) {
                return std::nullopt;
            }
            return id == "com.quelbrin.vu" ? "Vu" : "Outil";
        },
        .fetched = [](const std::string&,
                      const PendingUpdate& update) { return update.version == "3.0"; },
        .overdue = {}};
    const DeadlineRules rules{48, 15};
    // Apart from the version, which the case chooses, the fields differ from what the privileged
    // part holds or would work out, so a value copied from the worker shows in the comparison.
    const auto forged = [](std::string version) {
        return PendingUpdate{.name = "Autre",
                             .version = std::move(version),
                             .since = 0,
                             .notice_ends = 1,
                             .fetched = true,
                             .overdue = true};
    };
    struct Case {
        const char* what;
        PendingUpdates given;
        DeferralFacts facts;
        PendingUpdates expected;
    };
    PendingUpdate deadline_kept = kept_update;
    // The deadline counts from the first deferral: now - 50 h + 48 h is now - 2 h. It is already
    // past, yet the update is not marked overdue unless the facts name it.
    deadline_kept.deadline = kept_update.since + 48 * hour;
    // Only the version and the fetched flag move on; since, deadline and notice stay those of the
    // first deferral, so a new release does not buy more time.
    PendingUpdate newer = deadline_kept;
    newer.version = "3.0";
    newer.fetched = true;
    PendingUpdate overdue = deadline_kept;
    overdue.overdue = true;
    // The running notice is dropped along with the flag, which lets a new one be given.
    overdue.notice_ends.reset();
    DeferralFacts overdue_facts = facts;
    overdue_facts.overdue = {"com.quelbrin.outil"};
    const Case cases[] = {
        {"the worker's dates, name and flags count for nothing",
         {{"com.quelbrin.outil", forged("2.0")}},
         facts,
         {{"com.quelbrin.outil", deadline_kept}}},
        {"an update the worker forgets is dropped", {}, facts, {}},
        {"one this part cannot see waiting is not taken",
         {{"com.quelbrin.ferme", forged("3.0")}, {"com.quelbrin.vu", forged("2.5")}},
         facts,
         {}},
        {"one it sees is dated now",
         {{"com.quelbrin.vu", forged("3.0")}},
         facts,
         {{"com.quelbrin.vu",
           {.name = "Vu",
            .version = "3.0",
            .since = now,
            .deadline = now + 48 * hour,
            .fetched = true}}}},
        {"a newer version waits since the first deferral",
         {{"com.quelbrin.outil", forged("3.0")}},
         facts,
         {{"com.quelbrin.outil", newer}}},
        {"a version it cannot vouch for changes nothing",
         {{"com.quelbrin.outil", forged("2.5")}},
         facts,
         {{"com.quelbrin.outil", deadline_kept}}},
        {"asked to quit and still open: overdue, told again",
         {{"com.quelbrin.outil", forged("2.0")}},
         overdue_facts,
         {{"com.quelbrin.outil", overdue}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kept_deferrals(kept, c.given, c.facts, rules, now), c.expected) << c.what;
    }
    PendingUpdate later = deadline_kept;
    // 72 hours after the first deferral is now + 22 h. The deadline is ahead again, so the notice
    // given for the earlier one no longer holds.
    later.deadline = kept_update.since + 72 * hour;
    later.notice_ends.reset();
    EXPECT_EQ(kept_deferrals(kept, kept, facts, {72, 15}, now),
              (PendingUpdates{{"com.quelbrin.outil", later}}))
        << "a deadline moved later ends the notice";
}

} // namespace
} // namespace morvane
