#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvane {

// Reads a catalogue.json text into sorted online entries, or "Catalogue illisible : …".
// Invalid elements are skipped silently.
Result<std::vector<AppEntry>> parse_catalogue(std::string_view text);

// A manifest object with a string "chemin" and a string "sha256", or nothing.
std::optional<FileManifest> parse_file_manifest(const nlohmann::json& value);

// What a source folder's own catalogue.json says of its apps: only the category ("Autres" when
// missing), the description and what the version brings ("nouveautes", bounded) of each bundle
// identifier; a later element replaces an earlier.
struct CategoryOverlay {
    std::string category;
    std::string description;
    std::string whats_new;
};
using OverlayMap = std::unordered_map<std::string, CategoryOverlay>;
OverlayMap read_category_overlay(const nlohmann::json& root);

// Stable sort by lower-cased name, compared byte by byte.
void sort_entries(std::vector<AppEntry>& entries);

} // namespace morvane
