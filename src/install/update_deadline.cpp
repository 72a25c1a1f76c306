/*
 * Decides what happens to an update put off while its app is open, and words the related times in
 * French. The decision changes nothing itself: it takes the pending record, the rules and the
 * current time, and returns a step with the deadline and notice end that go with it. The text
 * functions format such times in local time.
 */
#include "install/update_deadline.h"

#include "base/local_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace morvane {
namespace {

std::int64_t seconds_of(double amount, double unit) {
    // Rounds to the nearest second, so fractional settings work: 1.5 hours gives 5400.
    return static_cast<std::int64_t>(std::llround(amount * unit));
}

bool local_tm(std::int64_t when, std::tm& out) {
    const std::time_t time = static_cast<std::time_t>(when);
    return ::localtime_r(&time, &out) != nullptr;
}

// Days between two local dates, by their calendar day (daylight saving changes no count).
long days_between(const std::tm& from, const std::tm& to) {
    std::tm a = from, b = to;
    // Both dates are moved to noon, so a 23 or 25 hour day shifts the difference by an hour at
    // most and rounding still gives whole days: 23 / 24 rounds to 1.
    a.tm_hour = b.tm_hour = 12;
    a.tm_min = b.tm_min = a.tm_sec = b.tm_sec = 0;
    a.tm_isdst = b.tm_isdst = -1;
    return std::lround(std::difftime(std::mktime(&b), std::mktime(&a)) / 86400.0);
}

} // namespace

std::optional<std::int64_t> deadline_of(std::int64_t since, const DeadlineRules& rules) {
    if (!rules.hours) {
        return std::nullopt;
    }
    return since + seconds_of(*rules.hours, 3600);
}

DeferredDecision decide_deferred(const PendingUpdate& pending, const DeadlineRules& rules,
                                 bool open, std::int64_t now) {
    DeferredDecision decision{DeferredStep::Wait, deadline_of(pending.since, rules),
                              pending.notice_ends};
    // The order of the tests matters: a closed app is updated at once, whatever its deadline or
    // running notice.
    if (!open) {
        decision.step = DeferredStep::Apply;
    } else if (!decision.deadline || now < *decision.deadline) {
        decision.step = DeferredStep::Wait;
        decision.notice_ends.reset(); // a deadline moved later by the administrator
    } else if (rules.notice_minutes <= 0) {
        decision.step = DeferredStep::Quit;
    } else if (!pending.notice_ends) {
        decision.step = DeferredStep::StartNotice;
        // The notice runs from now, not from the deadline. With a deadline at 7200, a 15 minute
        // notice and a decision at 7300, it ends at 8200. That value must come back in `pending`
        // next time, or the notice would start again.
        decision.notice_ends = now + seconds_of(rules.notice_minutes, 60);
    } else if (now < *pending.notice_ends) {
        decision.step = DeferredStep::InNotice;
    } else {
        decision.step = DeferredStep::Quit;
    }
    return decision;
}

std::optional<std::int64_t> latest_update_time(const PendingUpdate& pending,
                                               double notice_minutes) {
    // A notice already started has a fixed end, which may be later than the deadline plus the
    // notice, so it comes first.
    if (pending.notice_ends) {
        return pending.notice_ends;
    }
    if (!pending.deadline) {
        return std::nullopt;
    }
    return *pending.deadline + seconds_of(notice_minutes, 60);
}

std::string closing_notice_text(const std::string& name, const std::string& version,
                                std::int64_t closes_at, std::int64_t now) {
    const std::string when = moment_text(closes_at, now);
    // "à 19:05" today; "demain 09:30", "jeudi 19:00" as they are.
    const bool clock_only = when.size() == 5 && when[2] == ':';
    return name + " sera fermée " + (clock_only ? "à " : "") + when + " pour passer à la " +
           version + " : enregistrez votre travail.";
}

std::string moment_text(std::int64_t when, std::int64_t now) {
    static constexpr const char* days[] = {"dimanche", "lundi",    "mardi", "mercredi",
                                           "jeudi",    "vendredi", "samedi"};
    static constexpr const char* months[] = {"janvier",   "février", "mars",     "avril",
                                             "mai",       "juin",    "juillet",  "août",
                                             "septembre", "octobre", "novembre", "décembre"};
    std::tm at{}, today{};
    if (!local_tm(when, at) || !local_tm(now, today)) {
        return iso_local_time(when);
    }
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", at.tm_hour, at.tm_min);
    // Counted in calendar days, not elapsed hours: at 23:50, a moment at 00:10 is already
    // "demain".
    const long ahead = days_between(today, at);
    if (ahead == 0) {
        return clock;
    }
    if (ahead == 1) {
        return std::string("demain ") + clock;
    }
    const std::string day = days[at.tm_wday];
    // Stops at 6 days, because 7 days ahead has today's weekday name and would be ambiguous. Past
    // days, with a negative count, also fall through to the full date.
    if (ahead > 1 && ahead < 7) {
        return day + " " + clock;
    }
    return day + " " + std::to_string(at.tm_mday) + " " + months[at.tm_mon] + " " + clock;
}

} // namespace morvane
