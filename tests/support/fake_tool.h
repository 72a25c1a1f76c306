#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// Writes an executable /bin/sh script at `path` with the given body.
fs::path write_script(const fs::path& path, std::string_view body);

// A fake tool that writes each of its arguments, NUL-terminated, to `record`.
fs::path write_recording_tool(const fs::path& path, const fs::path& record);

// The arguments a recording tool received, in order.
std::vector<std::string> recorded_arguments(const fs::path& record);

// From now on the tool the table names `table_program` waits until the file `gate` exists, then
// runs as it would have; its stand-in script is written in `folder`. Tasks are then seen running.
void hold_tool_until(const std::string& table_program, const fs::path& gate,
                     const fs::path& folder);

} // namespace morvane::testing
