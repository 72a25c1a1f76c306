/*
 * Builds app bundles on disk and checks what read_bundle_info makes of them: name, identifier,
 * version, executable and icon, or nothing at all when the Info.plist cannot be used. Well-formed
 * bundles come from the FakeBundle builder; trees it cannot describe go through plist_bytes, and
 * broken or badly encoded files are written as raw bytes. Where a case can exist in both plist
 * formats, the test loops over them. The bundles share one folder and mostly one name, so tests
 * remove or overwrite a bundle before the next case.
 */
#include "catalogue/bundle.h"
#include "support/fake_bundle.h"
#include "support/isolated_test.h"
#include "support/unreadable_files.h"

#include <memory>
#include <plist/plist.h>

namespace morvane {
namespace {

using testing::FakeBundle;
using testing::PlistFormat;

// Looped over by the tests whose cases make sense in XML and in binary alike.
constexpr PlistFormat formats[] = {PlistFormat::Xml, PlistFormat::Binary};

const char* format_name(PlistFormat format) {
    return format == PlistFormat::Xml ? "XML" : "binary";
}

// Serialises a plist tree the fixture builder cannot describe (another root, a wrong type).
std::string plist_bytes(plist_t root, PlistFormat format) {
    // Takes ownership of the tree: root and everything under it are freed on return, so a caller
    // must not use or pass the same tree again.
    std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PlistFormat::Binary) {
        plist_to_bin(root, &bytes, &length);
    } else {
        plist_to_xml(root, &bytes, &length);
    }
    // The length is passed explicitly because a binary plist contains zero bytes, at which a plain
    // C string would stop. The copy is made before the library's buffer is released.
    std::string result(bytes, length);
    format == PlistFormat::Binary ? plist_to_bin_free(bytes) : plist_to_xml_free(bytes);
    return result;
}

class BundleTest : public testing::IsolatedTest {
  protected:
    fs::path folder() const { return root() / "source"; }
};

TEST_F(BundleTest, ReadsEveryFieldFromBothFormats) {
    for (const PlistFormat format : formats) {
        FakeBundle fixture;
        fixture.bundle_id = "com.quelbrin.d\xC3\xA9rusheur";
        // The escapes are a valid UTF-8 "é", which must come back unchanged; invalid bytes are
        // covered by InvalidUtf8InStringsIsReplaced.
        fixture.short_version = "2.3.1";
        fixture.build_version = "231";
        fixture.bundle_name = "Autre Nom";
        fixture.executable = "Derusheur";
        fixture.icon_file = "AppIcon";
        fixture.format = format;
        const fs::path bundle = testing::make_fake_bundle(folder(), "Outil.app", fixture);

        const auto info = read_bundle_info(bundle);
        ASSERT_TRUE(info) << format_name(format);
        EXPECT_EQ(info->name, "Outil"); // the folder's name, not CFBundleName
        EXPECT_EQ(info->bundle_id, fixture.bundle_id);
        EXPECT_EQ(info->version, "2.3.1");
        EXPECT_EQ(info->executable, "Derusheur");
        EXPECT_EQ(info->icon_file, bundle / "Contents" / "Resources" / "AppIcon.icns");
        // Both formats use the same bundle name, so the first must be gone before the second is
        // written.
        fs::remove_all(bundle);
    }
}

// What counts is whether the short version is present, not whether it has text: "" with build
// version "42" gives "", while an absent short version gives "42". With neither, the version is
// empty and the bundle is still read.
TEST_F(BundleTest, ShortVersionWinsEvenWhenEmpty) {
    struct Case {
        std::optional<std::string> short_version;
        std::optional<std::string> build_version;
        std::string version;
    };
    const Case cases[] = {
        {"", "42", ""},
        {"1.2", "42", "1.2"},
        {std::nullopt, "42", "42"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const PlistFormat format : formats) {
        for (const Case& c : cases) {
            FakeBundle fixture;
            fixture.short_version = c.short_version;
            fixture.build_version = c.build_version;
            fixture.executable.reset();
            fixture.format = format;
            const fs::path bundle = testing::make_fake_bundle(folder(), "Outil.app", fixture);
            const auto info = read_bundle_info(bundle);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->version, c.version)
                << format_name(format) << " " << c.short_version.value_or("(none)") << " "
                << c.build_version.value_or("(none)");
            // A missing executable key gives an empty string and does not make the bundle
            // unreadable.
            EXPECT_EQ(info->executable, "");
            fs::remove_all(bundle);
        }
    }
}

// The value is completed with ".icns" unless it already ends with exactly that, and the resulting
// file must exist in Resources. So "AppIcon.ICNS" is looked for as "AppIcon.ICNS.icns": the file
// AppIcon.ICNS alone gives no icon.
TEST_F(BundleTest, IconFileGetsIcnsUnlessItEndsWithIt) {
    struct Case {
        std::string value;
        std::string file_on_disk;  // written under Contents/Resources
        std::string expected_file; // empty: no icon
    };
    const Case cases[] = {
        {"AppIcon", "AppIcon.icns", "AppIcon.icns"},
        {"AppIcon.icns", "AppIcon.icns", "AppIcon.icns"},
        {"AppIcon.ICNS", "AppIcon.ICNS", ""}, // the suffix test is case-sensitive
        {"AppIcon.ICNS", "AppIcon.ICNS.icns", "AppIcon.ICNS.icns"},
        {".icns", ".icns", ".icns"}, // five bytes: already complete
        {"icns", "icns", ""},        // too short to carry the suffix
        {"icns", "icns.icns", "icns.icns"},
        {"AppIcon", "Autre.icns", ""},
        {"../Icone", "../Icone.icns", ""}, // outside Resources
    };
    for (const PlistFormat format : formats) {
        for (const Case& c : cases) {
            FakeBundle fixture;
            fixture.icon_file = c.value;
            // The builder writes no icon of its own, so the file named by the case is the sole one
            // that can be found.
            fixture.write_icon = false;
            fixture.format = format;
            const fs::path bundle = testing::make_fake_bundle(folder(), "Outil.app", fixture);
            const fs::path resources = bundle / "Contents" / "Resources";
            // For "../Icone.icns" this puts a real file in Contents, so that case shows the icon
            // refused for where it lies and not because it is missing.
            testing::write_text(resources / c.file_on_disk, "icns");

            const auto info = read_bundle_info(bundle);
            ASSERT_TRUE(info);
            const std::optional<fs::path> expected =
                c.expected_file.empty() ? std::nullopt : std::optional(resources / c.expected_file);
            EXPECT_EQ(info->icon_file, expected)
                << format_name(format) << " " << c.value << " with " << c.file_on_disk;
            fs::remove_all(bundle);
        }
    }
}

// The same icon path is in turn a folder, a link to a file and a dangling link; only the link that
// leads to a file gives an icon.
TEST_F(BundleTest, IconMustBeARegularFileThroughLinks) {
    FakeBundle fixture;
    fixture.icon_file = "AppIcon";
    fixture.write_icon = false;
    const fs::path bundle = testing::make_fake_bundle(folder(), "Outil.app", fixture);
    const fs::path icon = bundle / "Contents" / "Resources" / "AppIcon.icns";

    fs::create_directories(icon);
    EXPECT_FALSE(read_bundle_info(bundle)->icon_file);

    fs::remove(icon);
    testing::write_text(bundle / "Contents" / "Resources" / "Vraie.icns", "icns");
    // The target is relative, so it resolves from the link's own folder, Resources.
    fs::create_symlink("Vraie.icns", icon);
    // The path given is the link's own, not that of the file behind it.
    EXPECT_EQ(read_bundle_info(bundle)->icon_file, icon);

    // Removing the target leaves the link in place but leading nowhere.
    fs::remove(bundle / "Contents" / "Resources" / "Vraie.icns");
    EXPECT_FALSE(read_bundle_info(bundle)->icon_file);

    fixture.icon_file.reset();
    // Building over the existing bundle rewrites its Info.plist, here without an icon key.
    testing::make_fake_bundle(folder(), "Outil.app", fixture);
    EXPECT_FALSE(read_bundle_info(bundle)->icon_file);
}

// The name is the last part of the bundle's path without its final extension; CFBundleName serves
// when the path has no such part. With neither, the whole reading fails, even though the
// identifier is there.
TEST_F(BundleTest, NameComesFromTheFolderAndCFBundleNameOnlyWithout) {
    FakeBundle fixture;
    fixture.bundle_name = "Autre Nom";
    // Just the last extension goes: "Outil.v2.app" gives "Outil.v2".
    EXPECT_EQ(read_bundle_info(testing::make_fake_bundle(folder(), "Outil.v2.app", fixture))->name,
              "Outil.v2");
    EXPECT_EQ(
        read_bundle_info(testing::make_fake_bundle(folder(), "Sans extension", fixture))->name,
        "Sans extension");
    // The lone byte E9 is not valid UTF-8, so the name carries U+FFFD, encoded EF BF BD, in its
    // place.
    EXPECT_EQ(read_bundle_info(testing::make_fake_bundle(folder(), "Caf\xE9.app", fixture))->name,
              "Caf\xEF\xBF\xBD");

    // A path ending in ".." names the same bundle but has no file name of its own.
    const fs::path bundle = testing::make_fake_bundle(folder(), "Outil.app", fixture);
    const fs::path unnamed = bundle / "Contents" / "..";
    EXPECT_EQ(read_bundle_info(unnamed)->name, "Autre Nom");

    fixture.bundle_name.reset();
    testing::make_fake_bundle(folder(), "Outil.app", fixture);
    EXPECT_EQ(read_bundle_info(bundle)->name, "Outil");
    // The same Info.plist was read just above through the ordinary path, so the missing name alone
    // causes this failure.
    EXPECT_FALSE(read_bundle_info(unnamed));
}

TEST_F(BundleTest, UnusableInfoPlistGivesNothing) {
    const fs::path bundle = folder() / "Outil.app";
    fs::create_directories(bundle / "Contents");
    EXPECT_FALSE(read_bundle_info(bundle)) << "no Info.plist";
    EXPECT_FALSE(read_bundle_info(folder() / "Absent.app"));

    fs::create_directories(bundle / "Contents" / "Info.plist");
    EXPECT_FALSE(read_bundle_info(bundle)) << "Info.plist is a folder";
    // The folder has to go before the raw cases can write a file under that name.
    fs::remove(bundle / "Contents" / "Info.plist");

    FakeBundle fixture;
    const std::string good_xml = testing::info_plist_bytes(fixture);
    fixture.format = PlistFormat::Binary;
    const std::string good_binary = testing::info_plist_bytes(fixture);
    // Cutting the last 10 bytes of a binary plist damages its trailer, the 32 bytes at the end
    // that say where the objects are, though the header is still good.
    const std::pair<std::string, std::string> raw_cases[] = {
        {"", "empty file"},
        {"ceci n'est pas une plist", "text"},
        {good_xml.substr(0, good_xml.size() / 2), "truncated XML"},
        {good_binary.substr(0, good_binary.size() - 10), "truncated binary"},
        {"bplist00\xFF\xFF\xFF\xFF", "binary header only"},
    };
    for (const auto& [bytes, label] : raw_cases) {
        testing::write_info_plist(bundle, bytes);
        EXPECT_FALSE(read_bundle_info(bundle)) << label;
    }

    // The trees are built anew for each format because plist_bytes frees the ones it is given.
    for (const PlistFormat format : formats) {
        plist_t array = plist_new_array();
        // Appending hands the string over to the array, as setting an item does for a dictionary,
        // so freeing the root frees them too.
        plist_array_append_item(array, plist_new_string("com.quelbrin.outil"));
        plist_t number_id = plist_new_dict();
        plist_dict_set_item(number_id, "CFBundleIdentifier", plist_new_uint(42));
        plist_t no_id = plist_new_dict();
        plist_dict_set_item(no_id, "CFBundleName", plist_new_string("Outil"));
        const std::pair<plist_t, const char*> tree_cases[] = {
            {array, "array root"},
            {plist_new_string("com.quelbrin.outil"), "string root"},
            {number_id, "number identifier"},
            {no_id, "no identifier"},
        };
        // EXPECT lets the loop go on after a failure, so each tree still reaches plist_bytes and
        // is freed.
        for (const auto& [tree, label] : tree_cases) {
            testing::write_info_plist(bundle, plist_bytes(tree, format));
            EXPECT_FALSE(read_bundle_info(bundle)) << format_name(format) << " " << label;
        }
    }

    // Earlier failures must not stick to the path: once the file is good, the next reading
    // succeeds.
    testing::write_info_plist(bundle, good_binary);
    EXPECT_TRUE(read_bundle_info(bundle)) << "the same bundle becomes readable";
}

// Such a file must be turned down promptly: opening a FIFO with no writer, for instance, would
// block the caller.
TEST_F(BundleTest, InfoPlistThatIsNoPlainFileOrTooLargeIsNotRead) {
    FakeBundle fixture;
    const fs::path bundle = testing::make_fake_bundle(folder(), "Outil.app", fixture);
    const fs::path plist = bundle / "Contents" / "Info.plist";
    // A well-formed Info.plist, only far larger than any real one.
    FakeBundle padded = fixture;
    // The name alone is as long as the limit, so with the rest of the plist around it the file is
    // over.
    padded.bundle_name = std::string(max_info_plist_size, 'n');

    for (const auto& file : testing::unreadable_files(testing::info_plist_bytes(padded))) {
        fs::remove(plist);
        file.make(plist);
        // Declared inside the loop so that a result from an earlier kind of file cannot pass for
        // this one's.
        std::optional<BundleInfo> info;
        EXPECT_TRUE(testing::returns_without_waiting(plist, [&] {
            info = read_bundle_info(bundle);
        })) << file.what;
        EXPECT_FALSE(info) << file.what;
    }

    // A large one that still fits is read.
    padded.bundle_name = std::string(max_info_plist_size / 2, 'n');
    // The name takes half the limit and the other keys fit well within the rest.
    testing::write_info_plist(bundle, testing::info_plist_bytes(padded));
    EXPECT_TRUE(read_bundle_info(bundle));
}

TEST_F(BundleTest, InvalidUtf8InStringsIsReplaced) {
    // The reader passes on the bytes of an XML string as they are.
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<plist version=\"1.0\"><dict>"
                              "<key>CFBundleIdentifier</key><string>com.quelbrin.caf\xE9</string>"
                              "<key>CFBundleName</key><string>Caf\xE9 \xC3</string>"
                              "<key>CFBundleShortVersionString</key><string>1.\xFF</string>"
                              "<key>CFBundleExecutable</key><string>Caf\xE9</string>"
                              "<key>CFBundleIconFile</key><string>Ic\xF4ne</string>"
                              "</dict></plist>\n";
    const fs::path bundle = folder() / "Outil.app";
    testing::write_info_plist(bundle, plist);
    // The icon is looked up by its cleaned value, so the file on disk carries the replacement
    // character where the plist has the raw byte F4.
    testing::write_text(bundle / "Contents" / "Resources" / "Ic\xEF\xBF\xBDne.icns", "icns");

    // Going through ".." makes the name come from CFBundleName, so that string's cleaning is
    // checked too.
    const auto info = read_bundle_info(bundle / "Contents" / "..");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundle_id, "com.quelbrin.caf\xEF\xBF\xBD");
    // Each bad byte is replaced on its own and the space between them stays.
    EXPECT_EQ(info->name, "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
    EXPECT_EQ(info->version, "1.\xEF\xBF\xBD");
    EXPECT_EQ(info->executable, "Caf\xEF\xBF\xBD");
    // Paths compare part by part without being resolved, so the expected one keeps the
    // "Contents/.." it was asked with.
    EXPECT_EQ(info->icon_file,
              bundle / "Contents" / ".." / "Contents" / "Resources" / "Ic\xEF\xBF\xBDne.icns");
}

} // namespace
} // namespace morvane
