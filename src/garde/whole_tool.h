#pragma once

#include <filesystem>

namespace morvane {

namespace fs = std::filesystem;

// The whole station tool: beside the front, or where an install puts it
// (libexec/morvane-launcher), or the build's.
fs::path whole_tool_program();

} // namespace morvane
