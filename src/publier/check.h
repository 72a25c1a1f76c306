#pragma once

#include "base/result.h"
#include "publier/publish.h"

#include <filesystem>
#include <optional>
#include <string>

namespace morvane::publier {

namespace fs = std::filesystem;

struct CheckRequest {
    std::optional<fs::path> folder; // a published tree on disk…
    std::optional<std::string> url; // …or the base URL of a server that serves one
    std::string public_key;         // 64 hexadecimal digits, or a file that holds them
};

// Checks a published tree the way the launcher will use it: the catalogue's signature, every
// manifest's size and SHA-256, parts that add up to their archive, and in each archive a single
// app whose identifier and version are the catalogue's. Stops at the first fault, which the
// failure text names; each app that passes gets a line.
Status check_publication(const CheckRequest& request, const Report& report);

} // namespace morvane::publier
