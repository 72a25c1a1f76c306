#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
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

// One version of an app that the server serves: its archive (whole or in parts), its file list,
// what it brings, and the oldest macOS it runs on (its Info.plist's LSMinimumSystemVersion).
struct VersionOffer {
    std::string version;
    FileManifest archive;
    std::optional<FileManifest> tree;
    std::string whats_new;
    std::optional<std::string> minimum_system;
};

// Every version of an app that the signed catalogue lists, and which station is offered which:
// production's to every station ("mac"), a ring's to the stations of that ring only ("anneaux"),
// the earlier ones still served ("versions_anterieures"), and the versions the publisher
// withdrew ("retirees"), which no station keeps.
struct AppOffers {
    std::optional<std::string> production;
    std::vector<VersionOffer> versions;       // each listed version once, withdrawn ones left out
    std::map<std::string, std::string> rings; // ring → its version
    std::vector<std::string> withdrawn;

    const VersionOffer* find(std::string_view version) const {
        for (const VersionOffer& offer : versions) {
            if (offer.version == version) {
                return &offer;
            }
        }
        return nullptr;
    }
    bool is_withdrawn(std::string_view version) const {
        for (const std::string& gone : withdrawn) {
            if (gone == version) {
                return true;
            }
        }
        return false;
    }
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
    // Every version the catalogue lists: the archive and tree above are the one chosen for this
    // station (production's until the choice is made).
    AppOffers offers;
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
    // What the station's choice among the catalogue's versions says of the version offered,
    // when it is not plainly production's newest ("pilote", "épinglée à 2.2 par
    // l'administrateur", "2.3 retirée par l'éditeur", "2.4 demande macOS 14 : 2.3 proposée").
    std::string offer_note;
    // The version offered is older than the installed one, for a reason the administrator or
    // the publisher signed (a pin, a withdrawal): installing it goes back.
    bool goes_back = false;
    // Why no version of the catalogue can be installed on this station (a pin to a version it
    // does not list, a system too old for every version).
    std::optional<std::string> offer_failure;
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
