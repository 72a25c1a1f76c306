/*
 * Tests how icons get from app bundles into a cache of PNG files, and the converter that makes
 * them. The cache tests call the extraction directly and read the shared map from identifier to
 * path, or go through a refresh, where extraction runs in the background and must be waited for.
 * Scripts put in the converter's place count its runs, fail or hang, which shows when it is
 * started. The converter tests run it on icon containers built by hand, sound ones first and then
 * damaged ones.
 */
#include "app/paths.h"
#include "app/window/catalogue_actions.h"
#include "catalogue/icon_cache.h"
#include "catalogue/sources.h"
#include "install/tool_runner.h"
#include "install/tools.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stb_image.h>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using testing::read_text;
using testing::tree_of;
using testing::write_text;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// GoogleTest uses this operator to print both sizes when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << "x" << size.height;
}

// The size of a PNG file; nothing when it cannot be decoded.
std::optional<Size> png_size(const fs::path& path) {
    Size size;
    int channels = 0;
    // The file is fully decoded, so a PNG with a good header but damaged data counts as unreadable
    // too. The last argument asks for four channels whatever the file holds.
    stbi_uc* pixels = stbi_load(path.c_str(), &size.width, &size.height, &channels, 4);
    if (!pixels) {
        return std::nullopt;
    }
    stbi_image_free(pixels);
    return size;
}

// Writes four bytes, the highest first, as the icon container stores its lengths: 300 is 0x12C and
// becomes 00 00 01 2C.
void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

std::string icns_member(std::string_view type, std::string_view data) {
    std::string member(type);
    // A member's length counts its own header, four bytes of type and four of length: 100 bytes of
    // data give 108. The type must therefore be exactly four characters.
    append_big_endian(member, static_cast<std::uint32_t>(8 + data.size()));
    member += data;
    return member;
}

std::string icns_of(const std::vector<std::string>& members) {
    std::string body;
    for (const std::string& member : members) {
        body += member;
    }
    std::string out = "icns";
    // The container's length also includes its 8-byte header: one member of 108 bytes gives 116.
    append_big_endian(out, static_cast<std::uint32_t>(8 + body.size()));
    return out + body;
}

class IconCacheTest : public testing::IsolatedTest {
  protected:
    // A folder entry whose .icns holds one square PNG of `side` pixels.
    AppEntry folder_entry(const std::string& bundle_id, const std::string& version,
                          int side = 256) {
        AppEntry entry;
        entry.bundle_id = bundle_id;
        entry.version = version;
        entry.name = bundle_id;
        // The counter gives each entry a file of its own, so two versions of one app do not
        // overwrite each other's source icon.
        const fs::path icon = root() / "icons" / (std::to_string(icon_count++) + ".icns");
        write_text(icon, testing::icns_bytes(testing::png_bytes(side, side, 0x20, 0x80, 0xC0)));
        entry.icon_file = icon;
        return entry;
    }

    // The path is copied out of the map, so the caller keeps nothing that points into it after
    // `with` returns.
    std::optional<fs::path> icon_of(const std::string& bundle_id) const {
        return icons.with([&](const IconMap& map) -> std::optional<fs::path> {
            const auto found = map.find(bundle_id);
            return found == map.end() ? std::nullopt : std::optional(found->second);
        });
    }

    std::size_t icon_count_in_map() const {
        return icons.with([](const IconMap& map) { return map.size(); });
    }

    // An app listing a source folder of bundles with these identifiers, each with its icon.
    App app_of_folder(std::initializer_list<const char*> bundle_ids) const {
        const fs::path source = root() / "Morvane Tools";
        for (const char* id : bundle_ids) {
            testing::FakeBundle bundle;
            bundle.bundle_id = id;
            bundle.icon_file = "AppIcon";
            testing::make_fake_bundle(source, std::string(id) + ".app", bundle);
        }
        App app;
        app.install_dir = root() / "Installées";
        app.source_dir = source;
        return app;
    }

    Shared<IconMap> icons;
    int icon_count = 0;
};

TEST_F(IconCacheTest, ConvertsTheBundleIconToA128PixelPngInTheCache) {
    // This call returns when the conversions are done, so the map and the folder can be checked
    // without polling.
    extract_icons({folder_entry("com.quelbrin.outil", "1.0")}, icons);

    const fs::path expected = cache_dir(RunScope::user()) / "icones" / "com.quelbrin.outil-1.0.png";
    EXPECT_EQ(icon_of("com.quelbrin.outil"), expected);
    EXPECT_EQ(png_size(expected), (Size{128, 128}));
    // The converter's own file is gone once the icon is in place.
    EXPECT_EQ(tree_of(icon_cache_dir()), std::vector<std::string>{"com.quelbrin.outil-1.0.png"});
}

TEST_F(IconCacheTest, AFailedConversionGivesNoIconAndTheNextRunTriesAgain) {
    // One converter leaves half a file and fails, the other claims success without writing.
    const std::string fakes[] = {"printf 'moitié' > \"$8\"; exit 1", "exit 0"};
    // One entry serves all three attempts: the last has the same identifier and version as the two
    // that failed, so it would show a failure that had been remembered.
    const AppEntry entry = folder_entry("com.quelbrin.outil", "1.0");
    for (const std::string& body : fakes) {
        // The converter gets its output path as the eighth argument, hence "$8" in the first
        // script. That half-written file must not stay behind, and the second script's exit status
        // 0 must not be believed without a file.
        set_tool_override("/usr/bin/sips", testing::write_script(root() / "fake-sips", body));
        extract_icons({entry}, icons);
        EXPECT_FALSE(icon_of(entry.bundle_id)) << body;
        EXPECT_TRUE(tree_of(icon_cache_dir()).empty()) << body;
    }

    // With the overrides gone the usual converter runs again, and the same entry now gets its
    // icon.
    clear_tool_overrides();
    extract_icons({entry}, icons);
    ASSERT_TRUE(icon_of(entry.bundle_id));
    EXPECT_TRUE(png_size(*icon_of(entry.bundle_id)));
}

TEST_F(IconCacheTest, ANewVersionGetsItsOwnFileAndTheOldOneStays) {
    extract_icons({folder_entry("com.quelbrin.outil", "1.0")}, icons);
    extract_icons({folder_entry("com.quelbrin.outil", "1.1")}, icons);

    // The map holds one path per identifier, so the newer version replaces the older there, while
    // both files stay on the disk.
    EXPECT_EQ(icon_of("com.quelbrin.outil"), icon_cache_dir() / "com.quelbrin.outil-1.1.png");
    EXPECT_EQ(tree_of(icon_cache_dir()), (std::vector<std::string>{"com.quelbrin.outil-1.0.png",
                                                                   "com.quelbrin.outil-1.1.png"}));
}

TEST_F(IconCacheTest, ACachedIconIsReusedWithoutRunningTheConverter) {
    const fs::path runs = root() / "runs";
    // Looked up before the override is set, so that the script hands over to the real converter
    // and not to itself.
    const std::string real = resolve_tool_program("/usr/bin/sips");
    set_tool_override("/usr/bin/sips", testing::write_script(root() / "counting-sips",
                                                             "echo run >> '" + runs.native() +
                                                                 "'\nexec '" + real + "' \"$@\""));
    const std::vector<AppEntry> entries = {folder_entry("com.quelbrin.outil", "1.0")};
    extract_icons(entries, icons);
    ASSERT_TRUE(icon_of("com.quelbrin.outil"));
    EXPECT_EQ(read_text(runs), "run\n");

    // As after "Actualiser": the map is emptied, the files stay.
    icons.with([](IconMap& map) { map.clear(); });
    // An empty map makes the app look new again, but the file named after its identifier and
    // version is found in the cache. The converter's log below must still hold a single line.
    extract_icons(entries, icons);
    EXPECT_EQ(icon_of("com.quelbrin.outil"), icon_cache_dir() / "com.quelbrin.outil-1.0.png");
    EXPECT_EQ(read_text(runs), "run\n");
}

TEST_F(IconCacheTest, CacheFileNames) {
    AppEntry entry;
    entry.bundle_id = "com.quelbrin.outil";
    entry.version = "2.3";
    EXPECT_EQ(folder_icon_name(entry), "com.quelbrin.outil-2.3.png");
    entry.version = "";
    // An empty version is not refused: the dash stays and the name ends in "-.png".
    EXPECT_EQ(folder_icon_name(entry), "com.quelbrin.outil-.png");
    entry.version = "..";
    EXPECT_EQ(folder_icon_name(entry), "com.quelbrin.outil-...png"); // one name, still inside

    EXPECT_FALSE(online_icon_name(entry)); // not an online entry
    entry.online = OnlineFiles{};
    EXPECT_FALSE(online_icon_name(entry)); // no icon on the server
    entry.online->icon = FileManifest{.sha256 = "0123456789abcdef0123"};
    // The name takes the first 12 characters of the digest, so a changed icon gets a new file
    // without any change of version. A shorter digest, as below, is used whole.
    EXPECT_EQ(online_icon_name(entry), "com.quelbrin.outil-0123456789ab.png");
    entry.online->icon->sha256 = "abc";
    EXPECT_EQ(online_icon_name(entry), "com.quelbrin.outil-abc.png");
}

TEST_F(IconCacheTest, NamesThatCouldLeaveTheCacheGiveNoIconAndWriteNothing) {
    // Each case puts a slash or a NUL byte into a part of the file name. The last string is given
    // its length, 20, because the constructor would otherwise stop at the NUL after 18 characters
    // and build a harmless name.
    const struct {
        std::string bundle_id;
        std::string version;
    } cases[] = {
        {"com.quelbrin.outil", "../x"},
        {"com.quelbrin.outil", "1.0/../../../dehors"},
        {"../../dehors", "1.0"},
        {"com.quelbrin/outil", "1.0"},
        {std::string("com.quelbrin.outil\0x", 20), "1.0"},
    };
    std::vector<AppEntry> entries;
    for (const auto& c : cases) {
        entries.push_back(folder_entry(c.bundle_id, c.version));
        EXPECT_FALSE(folder_icon_name(entries.back())) << c.bundle_id << " " << c.version;
        AppEntry online = entries.back();
        // Online, the hostile text comes as the icon's digest instead of the version.
        online.online = OnlineFiles{.icon = FileManifest{.sha256 = c.version}};
        EXPECT_FALSE(online_icon_name(online)) << c.bundle_id << " " << c.version;
    }
    // Recorded after the loop, because making the entries writes their source icons under the same
    // root. What differs afterwards is the work of the extraction alone.
    const testing::DiskRecord before = testing::record_disk({root()});

    extract_icons(entries, icons);
    EXPECT_EQ(icon_count_in_map(), 0u);
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({root()})), "");
}

TEST_F(IconCacheTest, SkipsEntriesWithoutAFolderIconAndKeepsOneEntryPerIdentifier) {
    AppEntry without_icon = folder_entry("com.quelbrin.sans", "1.0");
    without_icon.icon_file.reset();
    AppEntry online = folder_entry("com.quelbrin.enligne", "1.0");
    // This entry still has an icon file, so it is its being an online entry that makes the
    // extraction pass over it.
    online.online = OnlineFiles{};
    const std::vector<AppEntry> entries = {
        without_icon,
        online,
        folder_entry("com.quelbrin.outil", "1.0"),
        folder_entry("com.quelbrin.outil", "2.0"),
    };

    extract_icons(entries, icons);
    EXPECT_EQ(icon_count_in_map(), 1u);
    // In list order, so the later entry's icon wins.
    EXPECT_EQ(icon_of("com.quelbrin.outil"), icon_cache_dir() / "com.quelbrin.outil-2.0.png");
}

TEST_F(IconCacheTest, ARefreshExtractsOnlyTheIconsNotYetKnown) {
    App app = app_of_folder({"com.quelbrin.neuf", "com.quelbrin.connu"});
    // No file is made at this path. The refresh must leave the map's entry as it is, without
    // converting again or checking the path against the cache.
    const fs::path known = root() / "déjà.png";
    app.icon_paths.with([&](IconMap& map) { map["com.quelbrin.connu"] = known; });

    refresh_entries(app);

    // Returns an empty path while the icon is not known, which lets the test poll for it as the
    // background task fills the map.
    const auto icon = [&](const char* id) {
        return app.icon_paths.with([&](const IconMap& map) {
            const auto found = map.find(id);
            return found == map.end() ? fs::path() : found->second;
        });
    };
    ASSERT_TRUE(testing::eventually([&] { return !icon("com.quelbrin.neuf").empty(); }));
    EXPECT_EQ(icon("com.quelbrin.neuf"), icon_cache_dir() / "com.quelbrin.neuf-1.0.png");
    EXPECT_EQ(png_size(icon("com.quelbrin.neuf")), (Size{16, 16})); // never scaled up
    EXPECT_EQ(icon("com.quelbrin.connu"), known);
    // One file in the cache shows that nothing was converted for the app whose icon was known.
    EXPECT_EQ(tree_of(icon_cache_dir()), std::vector<std::string>{"com.quelbrin.neuf-1.0.png"});
}

TEST_F(IconCacheTest, OneExtractionAtATimeWhateverTheRefreshes) {
    // A converter that hangs (as a stalled server would) until the test lets it go.
    const fs::path runs = root() / "runs";
    // The script waits until this file exists. It gives up after 600 turns of 0.05 s, about 30 s,
    // so a failed test does not leave it waiting for ever.
    const fs::path go = root() / "go";
    const std::string real = resolve_tool_program("/usr/bin/sips");
    set_tool_override("/usr/bin/sips",
                      testing::write_script(root() / "slow-sips",
                                            "echo run >> '" + runs.native() + "'\n" +
                                                "i=0; while [ ! -e '" + go.native() +
                                                "' ] && [ $i -lt 600 ]; do sleep 0.05; " +
                                                "i=$((i+1)); done\nexec '" + real + "' \"$@\""));
    App app = app_of_folder({"com.quelbrin.un", "com.quelbrin.deux"});
    const auto running = [&] {
        return app.icon_extraction_running.with([](bool& r) { return r; });
    };

    refresh_entries(app);
    // Waiting for the first line makes sure that a conversion is really under way when the further
    // refreshes come.
    ASSERT_TRUE(testing::eventually([&] { return read_text(runs) == "run\n"; }));
    for (int i = 0; i < 3; ++i) {
        refresh_entries(app);
    }
    EXPECT_TRUE(running());
    // A second conversion started by mistake would need a moment to write its line. The pause
    // gives it that time; without it the check could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read_text(runs), "run\n"); // the refreshes started no other conversion

    // Creating the file lets the waiting conversion go on, and the next one finds it there and
    // does not wait.
    write_text(go, "");
    ASSERT_TRUE(testing::eventually([&] { return !running(); }));
    EXPECT_EQ(read_text(runs), "run\nrun\n"); // the one task did both apps
    EXPECT_EQ(app.icon_paths.with([](const IconMap& map) { return map.size(); }), 2u);

    // Once it has ended, a refresh that finds apps without an icon starts a new one.
    app.icon_paths.with([](IconMap& map) { map.clear(); });
    // The flag was seen to be false above, so this refresh is free to start a task. Were the flag
    // left set after the first task, the map would stay empty and the wait below would fail.
    refresh_entries(app);
    ASSERT_TRUE(testing::eventually(
        [&] { return app.icon_paths.with([](const IconMap& map) { return map.size(); }) == 2u; }));
    // The map may be full a moment before the task clears its flag, so the end is waited for
    // separately.
    EXPECT_TRUE(testing::eventually([&] { return !running(); }));
}

class IconConverterTest : public testing::IsolatedTest {
  protected:
    // Runs the stand-in on `bytes`; the output's size, or nothing when it failed.
    std::optional<Size> convert(const std::string& bytes) {
        const fs::path input = root() / "entrée.icns";
        const fs::path output = root() / "sortie.png";
        write_text(input, bytes);
        // The paths are the same for every call, so the previous output must go first or it could
        // pass for the result of this run. Removing a file that does not exist is no error.
        fs::remove(output);
        const Result<ToolOutput> result = run_tool(tools::convert_icon_to_png(input, output));
        // Two levels of failure are kept apart: this one says whether the tool could be run at
        // all, and `exit_ok` whether it accepted its input. A refusal must leave no file and must
        // say something on stderr.
        EXPECT_TRUE(result.ok());
        if (!result->exit_ok) {
            EXPECT_FALSE(fs::exists(output));
            EXPECT_FALSE(result->stderr_bytes.empty());
            return std::nullopt;
        }
        return png_size(output);
    }
};

TEST_F(IconConverterTest, TakesTheLargestPngAndFitsItIn128Pixels) {
    using testing::png_bytes;
    const std::string small = png_bytes(32, 32, 0xFF, 0, 0);
    const std::string wide = png_bytes(300, 150, 0, 0, 0xFF);
    // The longer side is brought to 128 and the other follows: 300x150 becomes 128x64 and 50x400
    // becomes 16x128. For 1000x1 the height would come to 0.128 and is kept at one pixel. In the
    // container the largest image is neither the first nor the last PNG, so taking either end
    // would give 32x32.
    const struct {
        const char* what;
        std::string bytes;
        Size expected;
    } cases[] = {
        {"plain PNG", png_bytes(256, 256, 1, 2, 3), {128, 128}},
        {"tall PNG", png_bytes(50, 400, 1, 2, 3), {16, 128}},
        {"small icon kept as is", testing::icns_bytes(png_bytes(16, 16, 1, 2, 3)), {16, 16}},
        {"largest member",
         icns_of({icns_member("ic04", small), icns_member("is32", "pas une image"),
                  icns_member("ic08", wide), icns_member("ic05", small)}),
         {128, 64}},
        {"thin strip keeps a pixel", png_bytes(1000, 1, 1, 2, 3), {128, 1}},
        {"trailing bytes after the container",
         icns_of({icns_member("ic07", small)}) + "xx",
         {32, 32}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(c.bytes), c.expected) << c.what;
    }
}

TEST_F(IconConverterTest, RefusesWhatItCannotReadAndLeavesNoOutput) {
    using testing::png_bytes;
    const std::string png = png_bytes(64, 64, 1, 2, 3);
    const std::string icns = testing::icns_bytes(png);
    // The container's length is right, 8 bytes of header and 8 of member, but the member claims a
    // length of 0, less than its own header. A reader that moved on by that length would never
    // advance.
    std::string zero_member = "icns";
    append_big_endian(zero_member, 16);
    zero_member += "ic07";
    append_big_endian(zero_member, 0);
    std::string long_member = icns_of({icns_member("ic07", png)});
    // Byte 12 comes after the container's header (8) and the member's type (4): it is the high
    // byte of the member's length, which becomes more than two thousand million.
    long_member[12] = '\x7F'; // member length far beyond the container
    std::string long_container = icns;
    // Byte 4 is the high byte of the container's own length, just after "icns", so the file now
    // claims far more than it holds.
    long_container[4] = '\x7F';

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage", "ceci n'est pas une icône"},
        {"empty file", ""},
        {"truncated icns", icns.substr(0, icns.size() - 10)},
        {"header only", icns.substr(0, 6)},
        {"zero-length member", zero_member},
        {"member longer than the container", long_member},
        {"container longer than the file", long_container},
        {"no PNG member", icns_of({icns_member("is32", "pas une image")})},
        {"corrupt PNG", icns_of({icns_member("ic07", png.substr(0, 40))})},
        {"image too large", png_bytes(4097, 1, 1, 2, 3)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(convert(c.bytes)) << c.what;
    }

    const Result<ToolOutput> missing =
        run_tool(tools::convert_icon_to_png(root() / "absente.icns", root() / "sortie.png"));
    // An input that does not exist is the tool's failure and not the runner's: the run succeeds
    // and the exit status tells.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->exit_ok);
    EXPECT_FALSE(fs::exists(root() / "sortie.png"));

    const std::string sips = resolve_tool_program("/usr/bin/sips");
    // The icon itself is good, so the refusal below can only come from the arguments, which ask
    // for jpeg. The shell receives the converter as $0 and the two paths as $1 and $2, and prints
    // the converter's exit status, which is why 64 is read from the standard output.
    write_text(root() / "a.icns", icns);
    const Result<ToolOutput> other_shape =
        run_tool({"/bin/sh",
                  {"-c", "\"$0\" -s format jpeg -Z 128 \"$1\" --out \"$2\"; echo $?", sips,
                   (root() / "a.icns").native(), (root() / "b.png").native()}});
    ASSERT_TRUE(other_shape.ok());
    EXPECT_EQ(tool_text(other_shape->stdout_bytes), "64");
    EXPECT_NE(other_shape->stderr_bytes.find("usage"), std::string::npos);
    EXPECT_FALSE(fs::exists(root() / "b.png"));
}

} // namespace
} // namespace morvane
