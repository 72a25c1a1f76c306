#pragma once

#include "install/deferred_updates.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// When an open app's update stops waiting for the app to close: a pure decision from what the
// record keeps of it, the administrator's deadline and notice, and whether the app is open.
namespace morvane {

// "echeance" (hours after the first deferral; none: no deadline) and "preavis" (minutes).
struct DeadlineRules {
    std::optional<double> hours;
    double notice_minutes = 15;
};

// Past the notice, how long the app's users have to answer its own questions (a document to
// save) once it is asked to quit.
inline constexpr std::chrono::minutes deadline_quit_wait{2};

enum class DeferredStep {
    Apply,       // the app is closed: its update goes in now
    Wait,        // open, and within its deadline (or without one)
    StartNotice, // past its deadline: its users are told, and the notice starts now
    InNotice,    // told: the notice runs
    Quit,        // the notice is over (or there is none): the app is asked to quit, updated
};

struct DeferredDecision {
    DeferredStep step = DeferredStep::Wait;
    std::optional<std::int64_t> deadline;    // by the rules in force, from the first deferral
    std::optional<std::int64_t> notice_ends; // the notice's end, once it started
};

// The deadline of an update first put off at `since`, by the rules in force.
std::optional<std::int64_t> deadline_of(std::int64_t since, const DeadlineRules& rules);

DeferredDecision decide_deferred(const PendingUpdate& pending, const DeadlineRules& rules,
                                 bool open, std::int64_t now);

// When the update goes in at the latest: the deadline and the notice after it; none without a
// deadline.
std::optional<std::int64_t> latest_update_time(const PendingUpdate& pending, double notice_minutes);

// What the users who have the app open are told as the notice starts: "Chutiers sera fermée à
// 19:05 pour passer à la 2.3 : enregistrez votre travail."
std::string closing_notice_text(const std::string& name, const std::string& version,
                                std::int64_t closes_at, std::int64_t now);

// A moment as the editor reads it, in local time: "19:00" today, "demain 19:00", "jeudi 19:00"
// within the week, "jeudi 14 janvier 19:00" beyond.
std::string moment_text(std::int64_t when, std::int64_t now);

} // namespace morvane
