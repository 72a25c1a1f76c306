#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

namespace morvane {

// Bundle identifier → the cached PNG icon of that app.
using IconMap = std::unordered_map<std::string, std::filesystem::path>;

} // namespace morvane
