#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

namespace fs = std::filesystem;

// One downloadable file on the server.
struct FileManifest {
    std::string path;                // relative to the server's base URL, "/" separated
    std::uint64_t size = 0;          // 0: no size given, no size check
    std::string sha256;              // lower-case hexadecimal
    std::vector<FileManifest> parts; // ordered chunks whose concatenation is the file
};

// The server files of an app of the online catalogue.
struct OnlineFiles {
    FileManifest archive;
    std::optional<FileManifest> icon;
    // The version's file list ("arbre"), when the server publishes one: the bundle can then be
    // made from what the station holds and the contents it lacks.
    std::optional<FileManifest> tree;
    // The expiry (Unix time) of the catalogue that offers them, when it gives one: past it,
    // nothing is installed from them. `catalogue_expired` tells whether it had passed when the
    // list was last read.
    std::optional<std::int64_t> catalogue_expiration;
    bool catalogue_expired = false;
};

// One app offered by the current source.
struct AppEntry {
    std::string name;
    std::string bundle_id;
    std::string version;
    std::string executable; // empty for online entries
    fs::path app_path;      // the bundle in the source folder; empty online
    std::string category;
    std::string description;
    // What this version brings, as its publisher wrote it (bounded); empty when not given.
    std::string whats_new;
    std::optional<fs::path> icon_file; // the bundle's .icns, folder entries only
    std::optional<OnlineFiles> online; // present exactly for entries of the online catalogue
};

// Whether the entry comes from a catalogue past its expiry at `now` (Unix time).
inline bool offer_expired(const AppEntry& entry, std::int64_t now) {
    return entry.online && entry.online->catalogue_expiration &&
           now >= *entry.online->catalogue_expiration;
}

inline constexpr std::string_view category_montage = "Montage";
inline constexpr std::string_view category_station = "Station";
inline constexpr std::string_view category_files = "Fichiers & disques";
inline constexpr std::string_view category_media = "Image & médias";
inline constexpr std::string_view category_other = "Autres";
inline constexpr std::string_view default_category = category_other;

// The categories in the order the side panel lists them.
inline constexpr std::array<std::string_view, 5> category_names = {
    category_montage, category_station, category_files, category_media, category_other};

// The maker's bundle identifier prefix and the launcher's own identifier.
inline constexpr std::string_view maker_prefix = "com.quelbrin.";
inline constexpr std::string_view launcher_bundle_id = "com.quelbrin.morvanelauncher";

} // namespace morvane
