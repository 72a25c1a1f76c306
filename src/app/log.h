#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// Appends "[seconds since 1970] message" to the launcher's log file and echoes it to standard
// error. Never fails; callable from any thread: each line reaches the file in one append write.
// The message's control characters are written as escapes (a line break as "\n"): a line is
// one event, whatever names from outside it holds. The file is written only when it is a
// regular file of the running user's with no other name, reached without a link; otherwise that
// is said once on standard error, where the lines still go.
void log_line(std::string message);

// The line as it is written, for the given Unix time.
std::string format_log_line(std::int64_t unix_seconds, std::string_view message);

} // namespace morvane
