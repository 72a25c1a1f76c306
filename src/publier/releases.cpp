/*
 * Decides which versions of an app the catalogue offers, by editing the app's JSON element in
 * memory; no file is touched here. Production's offer sits under « mac », offers limited to a ring
 * under « anneaux », older ones under « versions_anterieures », and withdrawn version numbers
 * under « retirees ». merge_release, promote and withdraw take an element by value, move offers
 * between these places and finish with tidy_earlier, which restores the rules of the earlier list.
 * listed_offers reads the result back, and withdraw relies on it to know what is offered.
 */
#include "publier/releases.h"

#include "catalogue/version.h"

#include <algorithm>

namespace morvane::publier {
namespace {

// An empty string stands for an offer without a usable version; tidy_earlier and listed_offers
// skip such offers.
std::string version_of(const Json& offer) {
    const auto found = offer.find("version");
    return found != offer.end() && found->is_string() ? found->get<std::string>() : "";
}

bool withdrawn(const Json& element, const std::string& version) {
    const auto gone = element.find("retirees");
    return gone != element.end() && gone->is_array() &&
           std::find(gone->begin(), gone->end(), Json(version)) != gone->end();
}

// The earlier versions, newest first, each once, none withdrawn nor offered elsewhere, at most
// `keep`; the element without the key when none is left.
void tidy_earlier(Json& element, std::size_t keep) {
    std::vector<Json> earlier;
    if (const auto found = element.find("versions_anterieures");
        found != element.end() && found->is_array()) {
        earlier.assign(found->begin(), found->end());
    }
    const std::string production =
        element.contains("mac") ? version_of(element["mac"]) : std::string();
    std::vector<Json> kept;
    for (const Json& offer : earlier) {
        const std::string version = version_of(offer);
        // The first offer met for a version wins, so one that add_earlier appends later does not
        // replace an entry already listed.
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Json& other) {
            return version_of(other) == version;
        });
        if (!version.empty() && version != production && !repeated &&
            !withdrawn(element, version)) {
            kept.push_back(offer);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) {
        return is_newer_version(version_of(a), version_of(b));
    });
    // Cut after sorting so that the oldest go: with `keep` at 2, the list 1.0, 1.2, 1.1 becomes
    // 1.2, 1.1.
    if (kept.size() > keep) {
        kept.resize(keep);
    }
    element.erase("versions_anterieures");
    if (!kept.empty()) {
        element["versions_anterieures"] = Json(kept);
    }
}

// The rings that offer no more than production: their stations are offered production's.
void drop_rings_passed(Json& element) {
    const auto rings = element.find("anneaux");
    if (rings == element.end() || !rings->is_object()) {
        return;
    }
    const std::string production =
        element.contains("mac") ? version_of(element["mac"]) : std::string();
    Json kept = Json::object();
    for (const auto& [ring, offer] : rings->items()) {
        // Production at 2.0 drops a ring at 2.0 or 1.9 and keeps one at 2.1. Without a production
        // version there is nothing to compare with, so the rings stay.
        if (production.empty() || is_newer_version(version_of(offer), production)) {
            kept[ring] = offer;
        }
    }
    element.erase("anneaux");
    if (!kept.empty()) {
        element["anneaux"] = std::move(kept);
    }
}

// `offer` must not lie in `element`: adding the key can move the element's values.
void add_earlier(Json& element, const Json& offer) {
    if (!element.contains("versions_anterieures") || !element["versions_anterieures"].is_array()) {
        element["versions_anterieures"] = Json::array();
    }
    element["versions_anterieures"].push_back(offer);
}

// Production's offer becomes `offer`; the one it replaces goes among the earlier versions.
void make_production(Json& element, const Json& offer) {
    // When production already has this version, its offer is simply replaced and is not listed as
    // its own predecessor.
    if (element.contains("mac") && version_of(element["mac"]) != version_of(offer)) {
        // A copy: adding the key can move the element's values.
        const Json replaced = element["mac"];
        add_earlier(element, replaced);
    }
    element["mac"] = offer;
    element["version"] = version_of(offer);
}

} // namespace

Result<Json> merge_release(Json fresh, const Json* previous, const ReleaseRules& rules) {
    // A copy, taken before `fresh` is moved and its « mac » possibly replaced by production's.
    const Json offer = fresh["mac"];
    const std::string version = version_of(offer);
    // « retirees » is carried over from one publication to the next, so a withdrawn number stays
    // refused.
    if (previous && withdrawn(*previous, version)) {
        return Fail{"la version " + version +
                    " a été retirée : publier un autre numéro de version."};
    }
    // The fresh element's keys in their places, so that an unchanged folder makes the same
    // element again; what the previous one listed beside production after them.
    Json element = std::move(fresh);
    for (const char* key : {"versions_anterieures", "anneaux", "retirees"}) {
        if (previous && previous->contains(key)) {
            element[key] = (*previous)[key];
        }
    }
    const Json* before = previous && previous->contains("mac") ? &(*previous)["mac"] : nullptr;
    if (rules.ring) {
        // Production keeps its version; the ring is offered the new one.
        if (before) {
            element["mac"] = *before;
            element["version"] = version_of(*before);
        } else {
            element.erase("mac");
        }
        // With production at 1.0 and 1.1 published for a ring, « mac » stays at 1.0 and the ring
        // gets 1.1. A ring is not given the version production already has.
        if (!before || version_of(*before) != version) {
            if (!element.contains("anneaux")) {
                element["anneaux"] = Json::object();
            }
            element["anneaux"][*rules.ring] = offer;
        }
    } else if (before && version_of(*before) != version) {
        add_earlier(element, *before);
    }
    drop_rings_passed(element);
    tidy_earlier(element, rules.keep);
    return element;
}

Result<Json> promote(Json element, const std::string& version, std::size_t keep) {
    const Json* offer = nullptr;
    if (const auto rings = element.find("anneaux"); rings != element.end() && rings->is_object()) {
        for (const auto& [ring, ring_offer] : rings->items()) {
            if (version_of(ring_offer) == version) {
                offer = &ring_offer;
            }
        }
    }
    if (!offer) {
        return Fail{"la version " + version + " n'est offerte à aucun anneau : rien à promouvoir."};
    }
    // A copy, since `offer` points into « anneaux » and make_production adds keys to the same
    // element.
    const Json promoted = *offer;
    make_production(element, promoted);
    // A ring that offered the promoted version is no longer ahead of production, so its entry
    // disappears here.
    drop_rings_passed(element);
    tidy_earlier(element, keep);
    return element;
}

Result<Json> withdraw(Json element, const std::string& version, std::size_t keep) {
    // Copied out as strings before the element changes. A version withdrawn earlier is refused by
    // the test below, because listed_offers leaves those out.
    const std::vector<std::string> offered = listed_versions(element);
    if (std::find(offered.begin(), offered.end(), version) == offered.end()) {
        return Fail{"la version " + version + " n'est pas proposée : rien à retirer."};
    }
    if (!element.contains("retirees") || !element["retirees"].is_array()) {
        element["retirees"] = Json::array();
    }
    // Recorded before the tidying below, which drops earlier offers found in « retirees »: that is
    // how a withdrawn earlier version leaves the list.
    element["retirees"].push_back(version);
    if (const auto rings = element.find("anneaux"); rings != element.end() && rings->is_object()) {
        Json kept = Json::object();
        for (const auto& [ring, offer] : rings->items()) {
            if (version_of(offer) != version) {
                kept[ring] = offer;
            }
        }
        element["anneaux"] = std::move(kept);
        if (element["anneaux"].empty()) {
            element.erase("anneaux");
        }
    }
    if (element.contains("mac") && version_of(element["mac"]) == version) {
        element.erase("mac");
        // One more than `keep`, because the newest is about to become production's. With `keep` at
        // 0, a plain tidy would empty the list and nothing could take over; here one offer
        // remains, and the final tidy removes it from the list once it is production's.
        tidy_earlier(element, keep + 1);
        // The newest earlier version that is not withdrawn is production's now.
        if (element.contains("versions_anterieures")) {
            const Json next = element["versions_anterieures"].front();
            element["mac"] = next;
            element["version"] = version_of(next);
        }
    }
    tidy_earlier(element, keep);
    return element;
}

// The pointers in the result go into `element`, which must outlive them unchanged. A version found
// in several places is listed once, under the first in this order: production, earlier versions,
// rings.
std::vector<ListedOffer> listed_offers(const Json& element) {
    std::vector<ListedOffer> offers;
    const auto add = [&](const Json& offer, std::string place) {
        const std::string version = version_of(offer);
        if (version.empty() || withdrawn(element, version)) {
            return;
        }
        if (std::none_of(offers.begin(), offers.end(),
                         [&](const ListedOffer& other) { return other.version == version; })) {
            offers.push_back({version, std::move(place), &offer});
        }
    };
    if (const auto mac = element.find("mac"); mac != element.end() && mac->is_object()) {
        add(*mac, "production");
    }
    if (const auto earlier = element.find("versions_anterieures");
        earlier != element.end() && earlier->is_array()) {
        for (const Json& offer : *earlier) {
            add(offer, "antérieure");
        }
    }
    if (const auto rings = element.find("anneaux"); rings != element.end() && rings->is_object()) {
        for (const auto& [ring, offer] : rings->items()) {
            add(offer, "anneau " + ring);
        }
    }
    return offers;
}

std::vector<std::string> listed_versions(const Json& element) {
    std::vector<std::string> versions;
    for (const ListedOffer& offer : listed_offers(element)) {
        versions.push_back(offer.version);
    }
    return versions;
}

} // namespace morvane::publier
