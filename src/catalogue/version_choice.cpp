/*
 * Chooses, for each catalogue entry with a list of versions, the one this station is offered, and
 * rewrites the entry to match. choose_offered_versions gathers the installed version, ring, pin
 * and system version and passes them to choose_version, which changes none of them.
 * apply_version_choice then writes the result into the entry, and its false makes the caller drop
 * that entry. A choice carries only a version string, looked up again in the entry's offers, so it
 * must have been made from those same offers.
 */
#include "catalogue/version_choice.h"

#include "catalogue/version.h"
#include "platform/platform.h"

namespace morvane {
namespace {

bool newer(const std::string& a, const std::string& b) {
    return is_newer_version(a, b);
}

// Whether the system runs the offer: a system below its minimum does not; an unknown system, or
// an offer that names no minimum, does.
bool runs_on(const VersionOffer& offer, const std::optional<std::string>& system) {
    return !system || !offer.minimum_system || !newer(*offer.minimum_system, *system);
}

// The newest listed version not newer than `ceiling` that the system runs.
const VersionOffer* newest_that_runs(const AppOffers& offers, const std::string& ceiling,
                                     const std::optional<std::string>& system) {
    const VersionOffer* best = nullptr;
    for (const VersionOffer& offer : offers.versions) {
        // The ceiling keeps a station from getting a listed version ahead of the one its ring or
        // production has reached.
        if (newer(offer.version, ceiling) || !runs_on(offer, system)) {
            continue;
        }
        // The comparison is strict, so of two offers that compare equal the first listed stays.
        // The result points into `offers` and lives no longer than that list.
        if (best == nullptr || newer(offer.version, best->version)) {
            best = &offer;
        }
    }
    return best;
}

// Install, keep or go back to `target`, from what is installed.
VersionChoice towards(const std::string& target, const std::optional<std::string>& installed,
                      bool may_go_back, std::string note) {
    if (!installed || newer(target, *installed)) {
        return {VersionChoice::Kind::Install, target, std::move(note)};
    }
    // The target is not newer here. Different texts can still compare equal: "1.2-beta" and
    // "1.2.0" both parse to 1, 2, 0, so the copy is kept.
    if (*installed == target || !newer(*installed, target) || !may_go_back) {
        return {VersionChoice::Kind::Keep, target, std::move(note)};
    }
    return {VersionChoice::Kind::GoBack, target, std::move(note)};
}

} // namespace

VersionChoice choose_version(const AppOffers& offers, const std::optional<std::string>& installed,
                             const StationTraits& station) {
    const bool installed_withdrawn = installed && offers.is_withdrawn(*installed);
    if (station.pin) {
        const VersionOffer* pinned = offers.find(*station.pin);
        if (pinned == nullptr) {
            return {VersionChoice::Kind::Fail, "",
                    "la version " + *station.pin + " épinglée par l'administrateur n'est pas " +
                        (offers.is_withdrawn(*station.pin) ? "proposée : l'éditeur l'a retirée."
                                                           : "proposée par le catalogue.")};
        }
        if (!runs_on(*pinned, station.system_version)) {
            // runs_on is false only when both the minimum and the system version are known, so the
            // minimum can be read below.
            return {VersionChoice::Kind::Fail, "",
                    "la version " + *station.pin + " épinglée par l'administrateur demande macOS " +
                        *pinned->minimum_system + "."};
        }
        return towards(*station.pin, installed, true,
                       "épinglée à " + *station.pin + " par l'administrateur");
    }
    std::optional<std::string> wanted = offers.production;
    std::string note;
    if (station.ring) {
        if (const auto ring = offers.rings.find(*station.ring); ring != offers.rings.end()) {
            wanted = ring->second;
            note = *station.ring;
        }
    }
    // The default choice is of kind None, which takes the app out of this station's list.
    if (!wanted) {
        return {};
    }
    // With 2.0, 2.1 and 2.2 listed, 2.1 wanted but needing 14.0, and a system at 13.5, 2.2 is over
    // the ceiling, 2.1 does not run, and 2.0 is taken if it names no minimum.
    const VersionOffer* offer = newest_that_runs(offers, *wanted, station.system_version);
    if (offer == nullptr) {
        const VersionOffer* asked = offers.find(*wanted);
        return {VersionChoice::Kind::Fail, "",
                *wanted + " demande macOS " +
                    (asked && asked->minimum_system ? *asked->minimum_system : "plus récent") +
                    " : aucune version proposée ne tourne sur ce Mac."};
    }
    if (offer->version != *wanted) {
        const VersionOffer* asked = offers.find(*wanted);
        note = *wanted + " demande macOS " + asked->minimum_system.value_or("plus récent") + " : " +
               offer->version + " proposée";
    }
    if (installed_withdrawn) {
        note = *installed + " retirée par l'éditeur";
    }
    // With 1.5 installed and 1.4 chosen, the result is GoBack if 1.5 was withdrawn, Keep
    // otherwise.
    return towards(offer->version, installed, installed_withdrawn, std::move(note));
}

bool apply_version_choice(AppEntry& entry, const VersionChoice& choice) {
    if (!entry.online || choice.kind == VersionChoice::Kind::None) {
        return false;
    }
    entry.offer_note = choice.note;
    entry.goes_back = choice.kind == VersionChoice::Kind::GoBack;
    // Cleared first, so a failure from an earlier choice does not outlast a choice that succeeds.
    entry.offer_failure.reset();
    if (choice.kind == VersionChoice::Kind::Fail) {
        entry.offer_failure = choice.note;
        entry.offer_note.clear();
        // A failure counts as applied: the entry stays listed with its reason, its version and
        // archive untouched.
        return true;
    }
    const VersionOffer* offer = entry.online->offers.find(choice.version);
    if (offer == nullptr) {
        return false;
    }
    // This holds for Keep too: with 1.5 installed and 1.4 chosen, the entry shows 1.4, the version
    // offered, not the installed one.
    entry.version = offer->version;
    entry.whats_new = offer->whats_new;
    entry.online->archive = offer->archive;
    entry.online->tree = offer->tree;
    return true;
}

void choose_offered_versions(std::vector<AppEntry>& entries, const InstalledMap& installed,
                             const ManagedSettings& managed) {
    const std::optional<std::string> system = platform::system_version();
    std::erase_if(entries, [&](AppEntry& entry) {
        if (!entry.online || entry.online->offers.versions.empty()) {
            return false;
        }
        const auto copy = installed.find(entry.bundle_id);
        const auto pin = managed.pinned.find(entry.bundle_id);
        const StationTraits station{
            managed.ring, pin == managed.pinned.end() ? std::nullopt : std::optional(pin->second),
            system};
        return !apply_version_choice(
            entry, choose_version(entry.online->offers,
                                  copy == installed.end() ? std::nullopt
                                                          : std::optional(copy->second.version),
                                  station));
    });
}

} // namespace morvane
