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

// Bounds on what one app's element may list: a studio keeps a few earlier versions and a ring or
// two; a hostile catalogue cannot make an app's element cost more than that.
constexpr std::size_t most_earlier_versions = 32;
constexpr std::size_t most_rings = 16;
constexpr std::size_t most_withdrawn = 256;
constexpr std::size_t longest_version = 64;
constexpr std::size_t longest_ring_name = 64;

bool plain_word(const std::string& text, std::size_t longest) {
    return !text.empty() && text.size() <= longest && is_valid_utf8(text) &&
           std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// One version of the app as an offer of the catalogue lists it; `version` when it names none
// (production's, whose version an older publisher wrote beside it).
std::optional<VersionOffer> read_offer(const json& value, const std::string& version,
                                       bool version_required = true) {
    std::optional<FileManifest> archive = parse_file_manifest(value);
    if (!archive) {
        return std::nullopt;
    }
    VersionOffer offer;
    offer.version = string_member(value, "version").value_or(version);
    // Production's offer of an older catalogue may name no version: it is still the app's.
    const bool unnamed_allowed = !version_required && offer.version.empty();
    if (!unnamed_allowed && !plain_word(offer.version, longest_version)) {
        return std::nullopt;
    }
    offer.archive = std::move(*archive);
    if (const json* arbre = member(value, "arbre")) {
        offer.tree = parse_file_manifest(*arbre);
    }
    offer.whats_new = bounded_whats_new(string_member(value, "nouveautes").value_or(""));
    if (std::optional<std::string> minimum = string_member(value, "macos_minimum");
        minimum && plain_word(*minimum, longest_version)) {
        offer.minimum_system = std::move(*minimum);
    }
    return offer;
}

// Every version the element lists, and who is offered which.
AppOffers read_offers(const json& element) {
    AppOffers offers;
    if (const json* gone = member(element, "retirees"); gone != nullptr && gone->is_array()) {
        for (const json& version : *gone) {
            if (offers.withdrawn.size() < most_withdrawn && version.is_string() &&
                plain_word(version.get<std::string>(), longest_version)) {
                offers.withdrawn.push_back(version.get<std::string>());
            }
        }
    }
    const auto listed = [&](std::optional<VersionOffer> offer) -> std::optional<std::string> {
        if (!offer || offers.is_withdrawn(offer->version)) {
            return std::nullopt;
        }
        std::string version = offer->version;
        if (!offers.find(version)) {
            offers.versions.push_back(std::move(*offer));
        }
        return version;
    };
    if (const json* mac = member(element, "mac")) {
        offers.production =
            listed(read_offer(*mac, string_member(element, "version").value_or(""), false));
    }
    if (const json* earlier = member(element, "versions_anterieures");
        earlier != nullptr && earlier->is_array()) {
        std::size_t read = 0;
        for (const json& value : *earlier) {
            if (++read > most_earlier_versions) {
                break;
            }
            listed(read_offer(value, ""));
        }
    }
    if (const json* rings = member(element, "anneaux"); rings != nullptr && rings->is_object()) {
        for (const auto& [ring, value] : rings->items()) {
            if (offers.rings.size() == most_rings) {
                break;
            }
            if (!plain_word(ring, longest_ring_name)) {
                continue;
            }
            if (std::optional<std::string> version = listed(read_offer(value, ""))) {
                offers.rings.emplace(ring, std::move(*version));
            }
        }
    }
    return offers;
}

std::optional<AppEntry> read_entry(const json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    std::optional<std::string> bundle_id = string_member(element, "bundle");
    if (!bundle_id) {
        return std::nullopt;
    }
    AppOffers offers = read_offers(element);
    // Production's version until the station's choice; a ring's when only a ring has one.
    const std::optional<std::string> first = offers.production ? offers.production
                                             : offers.rings.empty()
                                                 ? std::nullopt
                                                 : std::optional(offers.rings.begin()->second);
    const VersionOffer* offer = first ? offers.find(*first) : nullptr;
    if (offer == nullptr) {
        return std::nullopt;
    }

    AppEntry entry;
    entry.name = string_member(element, "nom").value_or(*bundle_id);
    entry.version = offer->version;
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
    entry.whats_new = offer->whats_new;
    entry.online = OnlineFiles{offer->archive, std::move(icon)};
    entry.online->tree = offer->tree;
    entry.online->offers = std::move(offers);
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
