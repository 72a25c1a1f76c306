#pragma once

#include "app/run_scope.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvane {

// Appends "[local time] program (user) : message" to the launcher's log file and echoes it to
// standard error. Never fails; callable from any thread: each line reaches the file in one
// append write. The time is ISO 8601's, with its offset ("2026-12-17T14:37:05+01:00"). The
// message's control characters are written as escapes (a line break as "\n"): a line is one
// event, whatever names from outside it holds. The file is written only when it is a regular
// file of the running user's with no other name, reached without a link; otherwise that is said
// once on standard error, where the lines still go.
void log_line(std::string message);

// Who writes the lines: the program ("fenêtre", "morvane-poste"…), and the user it runs as, named
// from the user database. Set once at the program's start; lines written before name no one (nor
// after an empty name).
void set_log_actor(std::string_view program);

// Whose log the lines go to: the user's (until said otherwise) or, for the superuser's run for
// the whole Mac, the system's. Set once at the program's start, with the actor: the log is the
// process's, whatever thread writes a line.
void set_log_scope(const RunScope& scope);

// The file the lines go to now.
std::filesystem::path log_file();

// Whether the lines are echoed to standard error (the launcher does; the station tool prints
// its own lines).
void set_log_echo(bool echo);

// "program (user) : ", as the lines carry it; empty before set_log_actor.
std::string log_actor();

// The line as it is written, for the given Unix time and the actor set.
std::string format_log_line(std::int64_t unix_seconds, std::string_view message);

} // namespace morvane
