#pragma once

#include "app/result.h"
#include "catalogue/app_entry.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace morvane {

// Reads a catalogue.json text into sorted online entries, or "Catalogue illisible : …".
// Invalid elements are skipped silently.
Result<std::vector<AppEntry>> parse_catalogue(std::string_view text);

// A manifest object with a string "chemin" and a string "sha256", or nothing.
std::optional<FileManifest> parse_file_manifest(const nlohmann::json& value);

// Stable sort by lower-cased name, compared byte by byte.
void sort_entries(std::vector<AppEntry>& entries);

} // namespace morvane
