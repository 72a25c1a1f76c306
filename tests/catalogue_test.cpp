/*
 * Checks how catalogue JSON becomes sorted AppEntry values, how file manifests are read, and how
 * the text about a new version is bounded for display. Text that is not valid JSON gives an error,
 * while valid JSON of the wrong shape only loses the element or field concerned. Most catalogue
 * tests wrap raw elements with catalogue_of and read them through parse_valid, which records an
 * error as a failure and goes on with an empty list. Tests that index the entries therefore assert
 * their number first.
 */
#include "catalogue/builtin_apps.h"
#include "catalogue/catalogue.h"
#include "catalogue/whats_new.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace morvane {
namespace {

using nlohmann::json;

// The smallest archive description that is accepted: a path and a hash, both text. It is a key
// with its value, without outer braces, to be spliced into an element.
constexpr const char* valid_mac = R"("mac": {"chemin": "apps/a.zip", "sha256": "ab"})";

std::string catalogue_of(const std::string& elements) {
    return R"({"apps": [)" + elements + "]}";
}

// Uses EXPECT because the ASSERT macros return without a value and so need a void function. The
// caller carries on after a failure and must cope with an empty list.
std::vector<AppEntry> parse_valid(const std::string& text) {
    Result<std::vector<AppEntry>> entries = parse_catalogue(text);
    // The condition keeps error() from being called on a result that holds entries.
    EXPECT_TRUE(entries.ok()) << text << "\n" << (entries.ok() ? "" : entries.error());
    return entries.ok() ? *entries : std::vector<AppEntry>{};
}

std::vector<std::string> bundle_ids(const std::vector<AppEntry>& entries) {
    std::vector<std::string> ids;
    for (const AppEntry& entry : entries) {
        ids.push_back(entry.bundle_id);
    }
    return ids;
}

TEST(CatalogueParse, DocumentWithoutAppsArrayHoldsNoApps) {
    // All of these are valid JSON. A root that is not an object, or an "apps" that is missing or
    // not an array, means an empty catalogue and not an error.
    for (const char* text : {"{}", R"({"apps": "x"})", R"({"apps": {}})", "[]", "42",
                             R"({"autre": [{"bundle": "x"}]})"}) {
        EXPECT_TRUE(parse_valid(text).empty()) << text;
    }
}

TEST(CatalogueParse, UnreadableJsonIsRejectedWithTheReadersReason) {
    const std::string prefix = "Catalogue illisible : ";
    // Broken syntax is not the only cause: 1e400 does not fit a double, and the byte FF is never
    // valid in UTF-8. Empty text is an error too, unlike "{}".
    for (const char* text :
         {"", "{", R"({"apps": [})", R"({"apps": []} x)", "[1e400]", "{\"apps\": \"\xFF\"}"}) {
        const Result<std::vector<AppEntry>> entries = parse_catalogue(text);
        ASSERT_FALSE(entries.ok()) << text;
        // Searching backwards from position 0 can only match at the start, so this is a "starts
        // with" test. The size check after it makes sure that a reason follows the prefix.
        EXPECT_EQ(entries.error().rfind(prefix, 0), 0u) << entries.error();
        EXPECT_GT(entries.error().size(), prefix.size()) << text;
    }
}

TEST(CatalogueParse, InvalidElementsAreSkippedAndNeighboursStay) {
    // The valid elements a and b stand at both ends, so a bad element that stopped the reading
    // would lose b. Element e has a path but no hash, and 12 and "f" are not objects.
    const std::string text = catalogue_of(std::string(R"({"bundle": "a", )") + valid_mac + "}," +
                                          "{" + valid_mac + "}," +                 // no bundle
                                          R"({"bundle": 7, )" + valid_mac + "}," + // not text
                                          R"({"bundle": "c"},)" +                  // no mac
                                          R"({"bundle": "d", "mac": "apps/d.zip"},)" +
                                          R"({"bundle": "e", "mac": {"chemin": "e.zip"}},)" +
                                          R"(12, "f",)" + R"({"bundle": "b", )" + valid_mac + "}");
    EXPECT_EQ(bundle_ids(parse_valid(text)), (std::vector<std::string>{"a", "b"}));
}

TEST(CatalogueParse, ReadsFieldsWithTheirDefaultsAndPrecedence) {
    const std::string known = "com.quelbrin.chutiers";
    const std::optional<BuiltinAppInfo> table = builtin_app_info(known);
    // Must stop the test on failure, because the last case below dereferences the table.
    ASSERT_TRUE(table);
    struct Case {
        std::string element_keys; // besides "mac"
        std::string mac_version;  // extra keys inside "mac"
        std::string name, version, category, description;
    };
    // A version inside "mac" wins over the one beside it: 3.0 over 2.9. If the inner one is the
    // number 3, it counts as absent and 2.9 is used. A missing category becomes "Autres", but an
    // empty text is kept as empty. For a bundle in the built-in table, the table's category and
    // description replace those of the catalogue.
    const Case cases[] = {
        {R"("bundle": "x.y")", "", "x.y", "", "Autres", ""},
        {R"("bundle": "x.y", "nom": "Outil")", "", "Outil", "", "Autres", ""},
        {R"("bundle": "x.y", "nom": 5)", "", "x.y", "", "Autres", ""},
        {R"("bundle": "x.y", "version": "2.9")", R"(, "version": "3.0")", "x.y", "3.0", "Autres",
         ""},
        {R"("bundle": "x.y", "version": "2.9")", "", "x.y", "2.9", "Autres", ""},
        {R"("bundle": "x.y", "version": "2.9")", R"(, "version": 3)", "x.y", "2.9", "Autres", ""},
        {R"("bundle": "x.y", "version": 3)", "", "x.y", "", "Autres", ""},
        {R"("bundle": "x.y", "rubrique": "Outils", "description": "Fait tout.")", "", "x.y", "",
         "Outils", "Fait tout."},
        {R"("bundle": "x.y", "rubrique": "", "description": 4)", "", "x.y", "", "", ""},
        {R"("bundle": ")" + known + R"(", "rubrique": "Station", "description": "Autre.")", "",
         known, "", std::string(table->category), std::string(table->description)},
    };
    for (const Case& c : cases) {
        // The extra keys go right after the hash, which is why they start with a comma; the final
        // braces close "mac" and then the element.
        const std::string element = "{" + c.element_keys +
                                    R"(, "mac": {"chemin": "a.zip", "sha256": "ab")" +
                                    c.mac_version + "}}";
        const std::vector<AppEntry> entries = parse_valid(catalogue_of(element));
        ASSERT_EQ(entries.size(), 1u) << element;
        const AppEntry& entry = entries.front();
        EXPECT_EQ(entry.name, c.name) << element;
        EXPECT_EQ(entry.version, c.version) << element;
        EXPECT_EQ(entry.category, c.category) << element;
        EXPECT_EQ(entry.description, c.description) << element;
    }
}

TEST(CatalogueParse, BuildsOnlineEntriesWithOptionalIcon) {
    const std::string text = catalogue_of(
        R"({"bundle": "a", "icone": {"chemin": "i/a.png", "sha256": "CD", "taille": 9},
             "mac": {"chemin": "apps/a.zip", "sha256": "ab", "taille": 3000000,
                     "parties": [{"chemin": "p1", "sha256": "01", "taille": 1500000},
                                 {"chemin": "p2", "sha256": "02", "taille": 1500000}]}},
           {"bundle": "b", "icone": {"chemin": "i/b.png"}, )" +
        std::string(valid_mac) + "}");
    const std::vector<AppEntry> entries = parse_valid(text);
    ASSERT_EQ(entries.size(), 2u);

    const AppEntry& a = entries[0];
    // A catalogue entry describes nothing on this disk: the local paths and icon file stay empty,
    // and what can be downloaded is held in online.
    EXPECT_TRUE(a.executable.empty());
    EXPECT_TRUE(a.app_path.empty());
    EXPECT_FALSE(a.icon_file);
    ASSERT_TRUE(a.online);
    EXPECT_EQ(a.online->archive.path, "apps/a.zip");
    EXPECT_EQ(a.online->archive.size, 3000000u);
    ASSERT_EQ(a.online->archive.parts.size(), 2u);
    EXPECT_EQ(a.online->archive.parts[1].path, "p2");
    ASSERT_TRUE(a.online->icon);
    EXPECT_EQ(a.online->icon->path, "i/a.png");
    EXPECT_EQ(a.online->icon->sha256, "cd");

    ASSERT_TRUE(entries[1].online);
    EXPECT_FALSE(entries[1].online->icon); // an invalid icon loses the icon, not the app
}

// The file list ("arbre") is an addition to the archive's manifest: the archive is read as it
// always was, and a list that is no manifest is left out without losing the app.
TEST(CatalogueParse, AFileListBesideTheArchiveChangesNothingElse) {
    const std::string text = catalogue_of(
        R"({"bundle": "a", "mac": {"chemin": "a.zip", "sha256": "ab", "taille": 3,
                                   "arbre": {"chemin": "a/arbre.json.zst", "sha256": "EF",
                                             "taille": 7}}},
           {"bundle": "b", "mac": {"chemin": "b.zip", "sha256": "ab", "taille": 3,
                                   "arbre": {"chemin": 12}}})");
    const std::vector<AppEntry> entries = parse_valid(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].online->archive.path, "a.zip");
    ASSERT_TRUE(entries[0].online->tree);
    EXPECT_EQ(entries[0].online->tree->path, "a/arbre.json.zst");
    EXPECT_EQ(entries[0].online->tree->sha256, "ef");
    // The list of b has a number as its path and no hash, so only the tree is dropped and the
    // archive remains usable.
    EXPECT_EQ(entries[1].online->archive.path, "b.zip");
    EXPECT_FALSE(entries[1].online->tree);
}

// What a version brings comes inside "mac", as a text; anything else is no text.
TEST(CatalogueParse, WhatAVersionBringsIsReadFromItsArchiveEntry) {
    const std::string text = catalogue_of(
        R"({"bundle": "a", "nouveautes": "pas ici",
            "mac": {"chemin": "a.zip", "sha256": "ab", "nouveautes": "Plus rapide.\r\n"}},
           {"bundle": "b", "mac": {"chemin": "b.zip", "sha256": "ab", "nouveautes": ["x"]}})");
    const std::vector<AppEntry> entries = parse_valid(text);
    ASSERT_EQ(entries.size(), 2u);
    // The text placed beside "bundle" is ignored, and the line ending at the end of the right one
    // is trimmed.
    EXPECT_EQ(entries[0].whats_new, "Plus rapide.");
    EXPECT_EQ(entries[1].whats_new, "");
}

// Shown as it was written, but never more than a window can hold, and with nothing that would
// move the text around.
TEST(WhatsNew, IsBoundedAndCleanedLikeAnyOutsideText) {
    const std::string many_lines = [] {
        std::string text;
        for (int i = 1; i <= 70; ++i) {
            text += "ligne " + std::to_string(i) + "\n";
        }
        return text;
    }();
    // The expected result for 70 lines: the first 60, with the ellipsis attached to the last one
    // in place of its line break.
    std::string sixty;
    for (int i = 1; i <= 60; ++i) {
        sixty += "ligne " + std::to_string(i) + (i < 60 ? "\n" : "…");
    }
    // In UTF-8 the é takes bytes 4000 and 4001. A cut after 4000 bytes would split it, so the
    // expected text stops at 3999 letters before the ellipsis.
    const std::string long_text = std::string(3999, 'a') + "é" + "bbb";
    struct Case {
        std::string written, shown;
    };
    // Blank lines at both ends go, but the indent of the first written line stays. In the fourth
    // case the tab becomes a space, the escape and delete characters vanish, and the lone carriage
    // return becomes a line break; "[31m" is left as ordinary text.
    const Case cases[] = {
        {"", ""},
        {" \n\t\r\n", ""},
        {"\n\n  Corrige l'export.\r\nPlus rapide.\n\n", "  Corrige l'export.\nPlus rapide."},
        {"a\tb\x1b[31mc\x7f\rd", "a b[31mc\nd"},
        {many_lines, sixty},
        {long_text, std::string(3999, 'a') + "…"}, // never half a character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bounded_whats_new(c.written), c.shown) << c.written.substr(0, 40);
    }
    EXPECT_EQ(whats_new_preview("un\ndeux"), "un\ndeux");
    // The preview has tighter limits than the full text: 8 lines here, and 400 characters for the
    // single long line below. The last line break is removed first, so the input is exactly 70
    // lines. A text within the limits gets no ellipsis.
    EXPECT_EQ(whats_new_preview(many_lines.substr(0, many_lines.size() - 1)),
              "ligne 1\nligne 2\nligne 3\nligne 4\nligne 5\nligne 6\nligne 7\nligne 8…");
    EXPECT_EQ(whats_new_preview(std::string(500, 'x')), std::string(400, 'x') + "…");
}

TEST(CatalogueParse, SortsButDoesNotMergeDuplicates) {
    const std::string text = catalogue_of(
        R"({"bundle": "z", "nom": "Zed", "version": "1", "mac": {"chemin": "1", "sha256": "a"}},
           {"bundle": "z", "nom": "Zed", "version": "2", "mac": {"chemin": "2", "sha256": "a"}},
           {"bundle": "a", "nom": "Alpha", "mac": {"chemin": "3", "sha256": "a"}})");
    // Alpha moves to the front. The two Zed entries compare equal by name, so both stay, in
    // document order: version 1, then 2.
    const std::vector<AppEntry> entries = parse_valid(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].bundle_id, "a");
    EXPECT_EQ(entries[1].version, "1");
    EXPECT_EQ(entries[2].version, "2");
}

TEST(CatalogueManifest, RequiresTextPathAndHash) {
    // Path and hash must both be present as text. Any other shape, even null, gives no manifest
    // rather than an exception.
    for (const char* text :
         {R"({"chemin": "a", "sha256": 1})", R"({"chemin": 1, "sha256": "a"})",
          R"({"sha256": "a"})", R"({"chemin": "a"})", R"(["a", "b"])", R"("a")", "null"}) {
        EXPECT_FALSE(parse_file_manifest(json::parse(text))) << text;
    }
    const std::optional<FileManifest> manifest =
        parse_file_manifest(json::parse(R"({"chemin": "d/A.zip", "sha256": "ABCDEF09"})"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->path, "d/A.zip"); // only the hash is lower-cased
    EXPECT_EQ(manifest->sha256, "abcdef09");
    // Size and parts are optional: without them the size is 0 and the list is empty.
    EXPECT_EQ(manifest->size, 0u);
    EXPECT_TRUE(manifest->parts.empty());
}

// An unusable size does not reject the manifest; it is read as 0, the same as a declared zero.
// Callers cannot tell the two apart.
TEST(CatalogueManifest, SizeCountsOnlyForExactByteCounts) {
    struct Case {
        const char* taille;
        std::uint64_t size;
    };
    // The second value is the largest that 64 unsigned bits hold. One more no longer fits an
    // integer, and the JSON reader turns it into a floating-point number. 3000000.0 is refused for
    // its type too, although its value is whole.
    const Case cases[] = {
        {"3000000", 3000000},
        {"18446744073709551615", 18446744073709551615u},
        {"0", 0},
        {"-5", 0},
        {"12.5", 0},
        {"3000000.0", 0},
        {"18446744073709551616", 0}, // beyond 64 bits
        {R"("100")", 0},
        {"true", 0},
        {"null", 0},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(R"({"chemin": "a", "sha256": "b", "taille": )") + c.taille + "}";
        const std::optional<FileManifest> manifest = parse_file_manifest(json::parse(text));
        ASSERT_TRUE(manifest) << text;
        EXPECT_EQ(manifest->size, c.size) << text;
    }
}

TEST(CatalogueManifest, KeepsValidPartsInOrder) {
    const std::optional<FileManifest> manifest = parse_file_manifest(json::parse(R"(
        {"chemin": "a", "sha256": "b", "parties": [
            {"chemin": "p1", "sha256": "C1", "parties": [{"chemin": "p1a", "sha256": "c"}]},
            {"chemin": "sans-hash"}, 3, "p",
            {"chemin": "p2", "sha256": "c2", "parties": "non"}]})"));
    ASSERT_TRUE(manifest);
    // The element without a hash, the 3 and the "p" are dropped, and p1 and p2 keep their order.
    // Parts are read by the same rules as the manifest that holds them: p1 keeps its own part and
    // its hash is lower-cased, while the text given as p2's list leaves it without parts.
    ASSERT_EQ(manifest->parts.size(), 2u);
    EXPECT_EQ(manifest->parts[0].sha256, "c1");
    ASSERT_EQ(manifest->parts[0].parts.size(), 1u);
    EXPECT_EQ(manifest->parts[0].parts[0].path, "p1a");
    EXPECT_EQ(manifest->parts[1].path, "p2");
    EXPECT_TRUE(manifest->parts[1].parts.empty());
}

TEST(CatalogueManifest, HostileNestingIsCutShortWithoutCrashing) {
    // Deep enough that reading with one nested call per level could use up the stack.
    constexpr int levels = 100000;
    std::string mac;
    // Each turn opens a manifest whose parts list holds the next one; the second loop closes as
    // many lists and objects.
    for (int i = 0; i < levels; ++i) {
        mac += R"({"chemin": "p", "sha256": "h", "parties": [)";
    }
    for (int i = 0; i < levels; ++i) {
        mac += "]}";
    }
    const std::vector<AppEntry> entries =
        parse_valid(catalogue_of(R"({"bundle": "a", "mac": )" + mac + "}"));
    ASSERT_EQ(entries.size(), 1u);

    int depth = 0;
    // Follows the first part at each level. The archive itself counts as 0, so a depth of 2 means
    // that parts of parts were kept.
    for (const FileManifest* part = &entries[0].online->archive; !part->parts.empty();
         part = &part->parts.front()) {
        ++depth;
    }
    EXPECT_GE(depth, 2);      // ordinary nesting is kept
    EXPECT_LT(depth, levels); // but not without bound
}

// The bundle id is the position in the input, which lets a test see where an entry came from after
// sorting.
std::vector<AppEntry> named(const std::vector<std::string>& names) {
    std::vector<AppEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        AppEntry entry;
        entry.name = names[i];
        entry.bundle_id = std::to_string(i);
        entries.push_back(entry);
    }
    return entries;
}

TEST(SortEntries, OrdersByLowerCasedUtf8Bytes) {
    std::vector<AppEntry> entries = named({"Zèbre", "éclair", "abc", "Beta", "ab"});
    sort_entries(entries);
    std::vector<std::string> sorted;
    for (const AppEntry& entry : entries) {
        sorted.push_back(entry.name);
    }
    // Lower-casing puts Beta after abc, where its capital would otherwise bring it first. The
    // comparison is on bytes and not on the French alphabet: é starts with byte C3, above every
    // ASCII letter, so éclair comes after Zèbre.
    EXPECT_EQ(sorted, (std::vector<std::string>{"ab", "abc", "Beta", "Zèbre", "éclair"}));
}

TEST(SortEntries, EqualNamesKeepTheirOrder) {
    // Enough entries that a sort falling back to insertion sort on short runs cannot hide
    // instability.
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        // "Même" and "MÊME" are equal once lower-cased, accented letter included, so they form one
        // group of 40 entries; "autre" forms another of 20.
        names.push_back(i % 3 == 0 ? "Même" : i % 3 == 1 ? "MÊME" : "autre");
    }
    std::vector<AppEntry> entries = named(names);
    sort_entries(entries);
    ASSERT_EQ(entries.size(), names.size());
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // Only neighbours of the same group are compared, since the order of ids says nothing
        // where one group meets the next. Within a group the ids must rise: 2, 5, 8 for "autre",
        // then 0, 1, 3, 4 for the other. They are compared as numbers because as text "10" would
        // come before "9".
        if ((entries[i - 1].name == "autre") == (entries[i].name == "autre")) {
            EXPECT_LT(std::stoi(entries[i - 1].bundle_id), std::stoi(entries[i].bundle_id)) << i;
        }
    }
    EXPECT_EQ(entries.front().name, "autre");
}

} // namespace
} // namespace morvane
