/*
 * Checks what happens to an update put off because its app is open: which step a run takes, how a
 * moment is worded in French, and the latest time the update can come. The functions get the
 * current time as an argument, so each case fixes its own clock in Unix seconds. Deadlines are
 * given in hours after the update was put off, notices in minutes.
 */
#include "install/update_deadline.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using Step = DeferredStep;

// An open app's update put off at 10:00; the administrator's rules; what the run at `now` does.
TEST(UpdateDeadline, EachRunTakesTheStepItsDeadlineAndNoticeSay) {
    constexpr std::int64_t since = 1'800'000'000;
    constexpr std::int64_t hour = 3600;
    struct Case {
        const char* what;
        DeadlineRules rules;
        std::optional<std::int64_t> told_until; // the notice's end, once told
        bool open;
        std::int64_t now;
        Step step;
        // Expected back from the decision, whereas told_until is what goes in; an empty value
        // means no notice is running afterwards.
        std::optional<std::int64_t> notice_ends;
    };
    // With {48, 15} the deadline falls at since + 172,800 s and is already reached at that very
    // second. The notice then ends 900 s later: 600 s in, the run still waits, and at 901 s it
    // asks the app to quit.
    const Case cases[] = {
        {"closed: applied, deadline or not", {48, 15}, {}, false, since + 1, Step::Apply, {}},
        {"no deadline: it waits for the app",
         {std::nullopt, 15},
         {},
         true,
         since + 900 * hour,
         Step::Wait,
         {}},
        {"within its deadline", {48, 15}, {}, true, since + 47 * hour, Step::Wait, {}},
        {"past it: told, the notice starts",
         {48, 15},
         {},
         true,
         since + 48 * hour,
         Step::StartNotice,
         since + 48 * hour + 900},
        {"within the notice",
         {48, 15},
         since + 48 * hour + 900,
         true,
         since + 48 * hour + 600,
         Step::InNotice,
         since + 48 * hour + 900},
        {"past the notice and still open: asked to quit",
         {48, 15},
         since + 48 * hour + 900,
         true,
         since + 48 * hour + 901,
         Step::Quit,
         since + 48 * hour + 900},
        {"no notice: asked to quit at once", {48, 0}, {}, true, since + 48 * hour, Step::Quit, {}},
        {"deadline 0: at the next run",
         {0, 15},
         {},
         true,
         since + 300,
         Step::StartNotice,
         since + 300 + 900},
        {"a deadline moved later: back to waiting, the notice forgotten",
         {72, 15},
         since + 48 * hour + 900,
         true,
         since + 50 * hour,
         Step::Wait,
         {}},
    };
    for (const Case& c : cases) {
        PendingUpdate pending{"Chutiers", "2.3", since};
        pending.notice_ends = c.told_until;
        const DeferredDecision decision = decide_deferred(pending, c.rules, c.open, c.now);
        EXPECT_EQ(decision.step, c.step) << c.what;
        EXPECT_EQ(decision.notice_ends, c.notice_ends) << c.what;
        // Only agreement with deadline_of is checked here, not a figure.
        EXPECT_EQ(decision.deadline, deadline_of(since, c.rules)) << c.what;
    }
}

TEST(UpdateDeadline, MomentsAreSaidAsAnEditorReadsThem) {
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    // Sunday 3 January 2027, 09:30 in Paris.
    constexpr std::int64_t now = 1'798'965'000;
    struct Case {
        std::int64_t when;
        const char* said;
    };
    // The wording grows with the distance: the hour alone today, "demain", then the weekday, and
    // at eleven days the full date, since a weekday alone would be ambiguous.
    const Case cases[] = {
        {now + 9 * 3600 + 30 * 60, "19:00"},
        {now + 24 * 3600, "demain 09:30"},
        {now + 4 * 24 * 3600 + 9 * 3600 + 30 * 60, "jeudi 19:00"},
        {now + 11 * 24 * 3600, "jeudi 14 janvier 09:30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(moment_text(c.when, now), c.said);
    }
    // The fourth value is the deadline, one hour away. With no notice begun, the latest time adds
    // the full 15 minutes: 3600 + 900 = 4500 s from now.
    PendingUpdate pending{"Chutiers", "2.3", now, now + 3600};
    EXPECT_EQ(latest_update_time(pending, 15), now + 3600 + 900);
    // A notice already begun replaces that sum, even though it ends earlier, at 3660 s.
    pending.notice_ends = now + 3600 + 60;
    EXPECT_EQ(latest_update_time(pending, 15), now + 3600 + 60) << "the notice under way holds";
    EXPECT_EQ(latest_update_time(PendingUpdate{"Chutiers", "2.3", now}, 15), std::nullopt);
}

} // namespace
} // namespace morvane
