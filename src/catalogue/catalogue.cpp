#include "catalogue/catalogue.h"

#include "base/text.h"
#include "catalogue/builtin_apps.h"
#include "catalogue/whats_new.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace morvane {
namespace {

using nlohmann::json;

// "parties" may nest, and the catalogue comes from the network: bounding the recursion keeps a
// hostile document from exhausting the stack. Real archives use one level.
constexpr int max_part_depth = 16;

const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A value of another JSON type counts as missing: numbers are never turned into text.
std::optional<std::string> string_member(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// 0 turns the size check off, so anything that is not an exact byte count must give 0
// rather than a rounded or wrapped number.
std::uint64_t size_member(const json& object) {
    const json* value = member(object, "taille");
    if (value == nullptr) {
        return 0;
    }
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return 0;
}

std::optional<FileManifest> read_manifest(const json& value, int depth) {
    if (depth > max_part_depth || !value.is_object()) {
        return std::nullopt;
    }
    std::optional<std::string> path = string_member(value, "chemin");
    const std::optional<std::string> sha256 = string_member(value, "sha256");
    if (!path || !sha256) {
        return std::nullopt;
    }
    FileManifest manifest;
    manifest.path = std::move(*path);
    manifest.sha256 = to_lower(*sha256);
    manifest.size = size_member(value);
    if (const json* parts = member(value, "parties"); parts != nullptr && parts->is_array()) {
        for (const json& part : *parts) {
            if (std::optional<FileManifest> read = read_manifest(part, depth + 1)) {
                manifest.parts.push_back(std::move(*read));
            }
        }
    }
    return manifest;
}

std::optional<AppEntry> read_entry(const json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    std::optional<std::string> bundle_id = string_member(element, "bundle");
    const json* mac = member(element, "mac");
    if (!bundle_id || mac == nullptr) {
        return std::nullopt;
    }
    std::optional<FileManifest> archive = parse_file_manifest(*mac);
    if (!archive) {
        return std::nullopt;
    }

    AppEntry entry;
    entry.name = string_member(element, "nom").value_or(*bundle_id);
    entry.version = string_member(*mac, "version")
                        .value_or(string_member(element, "version").value_or(std::string()));
    // The launcher's own table is curated, so it wins over whatever the server publishes.
    if (const std::optional<BuiltinAppInfo> known = builtin_app_info(*bundle_id)) {
        entry.category = known->category;
        entry.description = known->description;
    } else {
        entry.category = string_member(element, "rubrique").value_or(std::string(default_category));
        entry.description = string_member(element, "description").value_or(std::string());
    }
    std::optional<FileManifest> icon;
    if (const json* icone = member(element, "icone")) {
        icon = parse_file_manifest(*icone);
    }
    entry.whats_new = bounded_whats_new(string_member(*mac, "nouveautes").value_or(""));
    entry.online = OnlineFiles{std::move(*archive), std::move(icon)};
    if (const json* arbre = member(*mac, "arbre")) {
        entry.online->tree = parse_file_manifest(*arbre);
    }
    entry.bundle_id = std::move(*bundle_id);
    return entry;
}

} // namespace

Result<std::vector<AppEntry>> parse_catalogue(std::string_view text) {
    // The JSON reader takes a NUL byte for the end of the text and would accept whatever follows
    // it unread; no JSON text holds one.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return Fail{"Catalogue illisible : octet nul à la position " + std::to_string(nul + 1)};
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& error) {
        // Not only parse_error: a number too large for a double is reported as out_of_range.
        return Fail{std::string("Catalogue illisible : ") + error.what()};
    }

    std::vector<AppEntry> entries;
    const json* apps = root.is_object() ? member(root, "apps") : nullptr;
    if (apps == nullptr || !apps->is_array()) {
        return entries;
    }
    for (const json& element : *apps) {
        if (std::optional<AppEntry> entry = read_entry(element)) {
            entries.push_back(std::move(*entry));
        }
    }
    sort_entries(entries);
    return entries;
}

std::optional<FileManifest> parse_file_manifest(const nlohmann::json& value) {
    return read_manifest(value, 0);
}

OverlayMap read_category_overlay(const nlohmann::json& root) {
    OverlayMap overlay;
    const json* apps = root.is_object() ? member(root, "apps") : nullptr;
    if (apps == nullptr || !apps->is_array()) {
        return overlay;
    }
    for (const json& element : *apps) {
        if (!element.is_object()) {
            continue;
        }
        if (std::optional<std::string> bundle_id = string_member(element, "bundle")) {
            overlay.insert_or_assign(
                std::move(*bundle_id),
                CategoryOverlay{
                    string_member(element, "rubrique").value_or(std::string(default_category)),
                    string_member(element, "description").value_or(std::string()),
                    bounded_whats_new(string_member(element, "nouveautes").value_or(""))});
        }
    }
    return overlay;
}

void sort_entries(std::vector<AppEntry>& entries) {
    // Lower-casing is full Unicode mapping, too costly to redo on every comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keys.emplace_back(to_lower(entries[i].name), i);
    }
    // std::string compares through char_traits<char>, which orders bytes as unsigned values,
    // so UTF-8 sequences land after ASCII.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AppEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(entries[key.second]));
    }
    entries = std::move(sorted);
}

} // namespace morvane
