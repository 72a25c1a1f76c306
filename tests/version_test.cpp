/*
 * Checks, from tables of cases, how a version text becomes a list of numbers and how two such
 * lists decide whether a source's version is newer than the installed one.
 */
#include "catalogue/version.h"

#include <gtest/gtest.h>
#include <string>

namespace morvane {
namespace {

using Numbers = std::vector<std::uint64_t>;

TEST(VersionParse, SplitsAtEverySeparatorAndZeroesWhatIsNotANumber) {
    struct Case {
        std::string text;
        Numbers numbers;
    };
    // Dots, hyphens and spaces separate. A piece that is not wholly a number counts as 0, so
    // "1a.2" gives 0 and 2, and an empty piece does too. One leading plus is accepted, and a
    // number above 64 bits becomes 0 instead of wrapping.
    const Case cases[] = {
        {"1.10", {1, 10}},
        {"2.0-beta", {2, 0, 0}},
        {"1..2", {1, 0, 2}},
        {" 1.2", {0, 1, 2}},
        {"1.", {1, 0}},
        {"1 2-3", {1, 2, 3}},
        {"beta2", {0}},
        {"1a.2", {0, 2}},
        {"0x10", {0}},
        {"+3", {3}},
        {"+", {0}},
        {"++3", {0}},
        {"+-3", {0, 3}},
        {"1_000", {0}},
        {"\xD9\xA3", {0}}, // ARABIC-INDIC DIGIT THREE is not an ASCII digit
        {"007", {7}},
        {"18446744073709551615", {18446744073709551615u}},
        {"18446744073709551616.4", {0, 4}},
        {"18446744073709551619", {0}}, // would wrap round to 3
        {"99999999999999999999", {0}},
        {"", {0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_version(c.text), c.numbers) << '"' << c.text << '"';
    }
}

TEST(VersionCompare, NewerOnlyWhenStrictlyGreater) {
    struct Case {
        std::string source;
        std::string installed;
        bool newer;
    };
    // An empty text parses to a single 0, so "0" over "" is a tie, while "1.2.0" beats "1.2" by
    // length alone.
    const Case cases[] = {
        {"1.10", "1.9", true}, {"1.2.0", "1.2", true},    {"1.2", "1.2.0", false},
        {"1.2", "1.2", false}, {"2.0-beta", "2.0", true}, // the longer list wins
        {"1.0", "2.0", false},                            // never a downgrade
        {"2", "1.99", true},   {"1.2.3", "1.3", false},   {"", "", false},
        {"1", "", true},       {"0", "", false},          {"", "0.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_newer_version(c.source, c.installed), c.newer)
            << '"' << c.source << "\" over \"" << c.installed << '"';
    }
}

} // namespace
} // namespace morvane
