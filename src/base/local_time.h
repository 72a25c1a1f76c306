#pragma once

#include <cstdint>
#include <string>

// Local time as ISO 8601 writes it: "2026-12-17T14:37:05+01:00".
namespace morvane {

// The offset from UTC (seconds east) of the local time zone at that instant.
std::int64_t local_offset_seconds(std::int64_t unix_seconds);

// Writes the time at that offset into `out` (at least 26 bytes, "YYYY-MM-DDTHH:MM:SS+HH:MM"
// and a NUL); returns the length. Plain arithmetic, no allocation, no lock: a signal handler may
// call it.
std::size_t write_iso_time(char* out, std::int64_t unix_seconds, std::int64_t offset_seconds);

// The same, at the local time zone's offset.
std::string iso_local_time(std::int64_t unix_seconds);

} // namespace morvane
