#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// Appends "[seconds since 1970] message" to the launcher's log file and echoes it to standard
// error. Never fails; callable from any thread: each line reaches the file in one append write.
void log_line(std::string message);

// The line as it is written, for the given Unix time.
std::string format_log_line(std::int64_t unix_seconds, std::string_view message);

} // namespace morvane
