#pragma once

#include "app/managed_settings.h"
#include "catalogue/app_entry.h"
#include "catalogue/installed.h"

#include <optional>
#include <string>
#include <vector>

// Which of the catalogue's versions of an app a station has: a pure choice from what the station
// holds and is, made by the window and the station tool alike.
namespace morvane {

// What the station is, for the choice: its ring ("anneau" of gere.json), the administrator's pin
// of the app, and its system's version (none where the catalogue's minimums do not apply).
struct StationTraits {
    std::optional<std::string> ring;
    std::optional<std::string> pin;
    std::optional<std::string> system_version;
};

struct VersionChoice {
    enum class Kind {
        Install, // the version to have is not installed, or is newer than the installed one
        Keep,    // the installed copy stays (the same version, or a newer one not withdrawn)
        GoBack,  // an older version, for a reason signed: the pin, the installed one withdrawn
        Fail,    // no version can be had: `note` says why
        None,    // no version is offered to this station (a ring's app, another ring)
    };
    Kind kind = Kind::None;
    std::string version; // the version to have (Install, Keep, GoBack)
    std::string note;    // what the card and the tool say of it, or why it fails
};

// The version the station is to have. A pin takes exactly the pinned version when the
// catalogue lists it (up or down from the installed copy), and fails naming it otherwise;
// without a pin, the ring's version when the ring has one, else production's, or the newest
// listed version below it that the system runs. Nothing goes back to an older version unless
// the pin says so or the installed version was withdrawn.
VersionChoice choose_version(const AppOffers& offers, const std::optional<std::string>& installed,
                             const StationTraits& station);

// The catalogue's entries as this station is offered them: each online app's version chosen by
// the station's ring, the administrator's pin and the system's version, the apps nothing is
// offered to left out. Entries with no list of versions (a folder's, one version each) are left
// as they are.
void choose_offered_versions(std::vector<AppEntry>& entries, const InstalledMap& installed,
                             const ManagedSettings& managed);

// The entry made the offer of that choice: its version, archive, file list and what it brings,
// with the note and whether it goes back. False when nothing is offered to this station.
bool apply_version_choice(AppEntry& entry, const VersionChoice& choice);

} // namespace morvane
