/*
 * Checks how a station's version is chosen and how that choice is written into its catalogue
 * entry. choose_version weighs the offers against the installed copy and the station's ring, pin
 * and system, and returns a kind, a version and a note; apply_version_choice then copies the
 * matching offer into the entry. The two are tested apart, the second with choices built by hand.
 */
#include "catalogue/version_choice.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

VersionOffer offer(std::string version, std::optional<std::string> minimum = std::nullopt) {
    VersionOffer made;
    made.version = std::move(version);
    // Built from made.version because the parameter has just been moved from.
    made.archive.path = "apps/com.quelbrin.chutiers/" + made.version + "/Chutiers.zip";
    made.minimum_system = std::move(minimum);
    return made;
}

// Production 2.3; 2.2 and 2.1 still served; the pilot ring on 2.4, which needs macOS 14; 2.0 and
// 2.5 withdrawn.
AppOffers studio_offers() {
    AppOffers offers;
    offers.production = "2.3";
    // The ring's 2.4 sits between older versions, so the list is not in version order.
    offers.versions = {offer("2.3", "12.0"), offer("2.4", "14.0"), offer("2.2", "11.0"),
                       offer("2.1", "11.0")};
    offers.rings = {{"pilote", "2.4"}};
    // Withdrawn versions are absent from the list above, yet named here so that a pin to 2.0 gets
    // a different message from a pin to the unknown 1.9.
    offers.withdrawn = {"2.0", "2.5"};
    return offers;
}

// The station's choice among the catalogue's versions, from what it holds and is.
TEST(VersionChoice, EachStationGetsTheVersionItsRingPinAndSystemSay) {
    using Kind = VersionChoice::Kind;
    const std::optional<std::string> none;
    const std::string on_14 = "14.2", on_13 = "13.6";
    struct Case {
        const char* what;
        std::optional<std::string> installed;
        // Filled in the order ring, pin, system version; an empty value means none, or not known.
        StationTraits station;
        Kind kind;
        std::string version;
        std::string note;
    };
    // A pin outranks the ring: a pilot station pinned to 2.2 gets 2.2, not 2.4. An unusable pin
    // fails rather than falling back, whereas a ring version the system cannot run does fall back:
    // 13.6 is below 14.0, so production's 2.3 is proposed with a note. A copy newer than
    // production is kept, as 2.4 is, unless it was withdrawn, as 2.5 was; Keep still reports 2.3
    // as the version.
    const Case cases[] = {
        {"a new station", none, {none, none, on_14}, Kind::Install, "2.3", ""},
        {"a new pilot station", none, {"pilote", none, on_14}, Kind::Install, "2.4", "pilote"},
        {"a pilot station whose system is too old for the ring's version",
         none,
         {"pilote", none, on_13},
         Kind::Install,
         "2.3",
         "2.4 demande macOS 14.0 : 2.3 proposée"},
        {"up to date", "2.3", {none, none, on_14}, Kind::Keep, "2.3", ""},
        {"an update", "2.2", {none, none, on_14}, Kind::Install, "2.3", ""},
        {"a station that left the ring keeps its newer copy",
         "2.4",
         {none, none, on_14},
         Kind::Keep,
         "2.3",
         ""},
        {"a ring nobody offers is production",
         none,
         {"beta", none, on_14},
         Kind::Install,
         "2.3",
         ""},
        {"a pin below the installed copy goes back",
         "2.3",
         {none, "2.2", on_14},
         Kind::GoBack,
         "2.2",
         "épinglée à 2.2 par l'administrateur"},
        {"a pin on a new station installs exactly it",
         none,
         {"pilote", "2.2", on_14},
         Kind::Install,
         "2.2",
         "épinglée à 2.2 par l'administrateur"},
        {"a pin the catalogue does not list",
         "2.3",
         {none, "1.9", on_14},
         Kind::Fail,
         "",
         "la version 1.9 épinglée par l'administrateur n'est pas proposée par le catalogue."},
        {"a pin to a withdrawn version",
         none,
         {none, "2.0", on_14},
         Kind::Fail,
         "",
         "la version 2.0 épinglée par l'administrateur n'est pas proposée : l'éditeur l'a "
         "retirée."},
        {"a pin the system cannot run",
         none,
         {none, "2.4", on_13},
         Kind::Fail,
         "",
         "la version 2.4 épinglée par l'administrateur demande macOS 14.0."},
        {"a withdrawn version below production is updated",
         "2.0",
         {none, none, on_14},
         Kind::Install,
         "2.3",
         "2.0 retirée par l'éditeur"},
        {"a withdrawn version above production goes back",
         "2.5",
         {none, none, on_14},
         Kind::GoBack,
         "2.3",
         "2.5 retirée par l'éditeur"},
        {"a system older than every version",
         none,
         {none, none, "10.15"},
         Kind::Fail,
         "",
         "2.3 demande macOS 12.0 : aucune version proposée ne tourne sur ce Mac."},
        {"no system known: every version runs",
         none,
         {"pilote", none, none},
         Kind::Install,
         "2.4",
         "pilote"},
    };
    for (const Case& c : cases) {
        const VersionChoice choice = choose_version(studio_offers(), c.installed, c.station);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        EXPECT_EQ(choice.version, c.version) << c.what;
        EXPECT_EQ(choice.note, c.note) << c.what;
    }

    // An app only a ring is offered: nothing for the other stations.
    AppOffers ring_only;
    // No production version and no minimum system, so only the ring decides; a station outside it
    // gets None, which is not a failure.
    ring_only.versions = {offer("0.9")};
    ring_only.rings = {{"pilote", "0.9"}};
    EXPECT_EQ(choose_version(ring_only, none, {none, none, on_14}).kind, Kind::None);
    EXPECT_EQ(choose_version(ring_only, none, {"pilote", none, on_14}).version, "0.9");
}

// The entry takes the chosen offer's files; going back makes its update one to make.
TEST(VersionChoice, TheEntryTakesTheChosenOffer) {
    AppEntry entry;
    entry.bundle_id = "com.quelbrin.chutiers";
    entry.online = OnlineFiles{};
    // The choice carries only a version number, so the entry must already hold the offers from
    // which its archive is looked up.
    entry.online->offers = studio_offers();
    const VersionChoice back{VersionChoice::Kind::GoBack, "2.2", "épinglée à 2.2"};
    ASSERT_TRUE(apply_version_choice(entry, back));
    EXPECT_EQ(entry.version, "2.2");
    EXPECT_EQ(entry.online->archive.path, "apps/com.quelbrin.chutiers/2.2/Chutiers.zip");
    EXPECT_TRUE(entry.goes_back);
    const VersionChoice failed{VersionChoice::Kind::Fail, "", "la version 1.9 …"};
    // A failure also returns true, because it changes the entry by recording its text; true does
    // not mean there is something to install.
    ASSERT_TRUE(apply_version_choice(entry, failed));
    EXPECT_EQ(entry.offer_failure, "la version 1.9 …");
    // A default-built choice leaves nothing to apply and gives false.
    EXPECT_FALSE(apply_version_choice(entry, {}));
}

} // namespace
} // namespace morvane
