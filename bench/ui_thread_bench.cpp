// Measures the work the launcher does on its UI thread — rebuilding the list from a source
// folder, scanning the installed apps, drawing one frame — and compares each time with a plain
// read of the same Info.plist files measured in the same run. The scans keep what they read from
// one run to the next (an unchanged bundle is not read again): the steps that scan are measured
// both with those readings kept, as the launcher runs, and with nothing kept, every bundle read.
// A report, not a test: it always exits 0.
//
// The steps of one size run interleaved, round after round, so that a change of machine load
// during the run weighs on all of them alike; each reports the median over the rounds.
//
// Usage: ui_thread_bench [--minimal-plist] [--binary-plist] [--reps N]
//                        [--profile refresh|scan|frame|tree N]
//   --minimal-plist  Info.plist files with only the keys the launcher reads (like the tests'
//                    fake bundles) instead of the ~25 keys a built app usually carries.
//   --binary-plist   binary Info.plist files instead of XML ones.
//   --reps N         N timed rounds (default 15, after 2 rounds of warm-up).
//   --profile refresh|scan|frame|tree N  only N refreshes, installed scans, frames or builds
//                    of the window's accessibility tree with the 500-app folder, nothing
//                    printed: for running under perf.

#include "app/window/app_state.h"
#include "app/window/catalogue_actions.h"
#include "app/window/frame_loop.h"
#include "app/window/frame_skip.h"
#include "app/window/open_apps_look.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/icon_cache.h"
#include "catalogue/installed.h"
#include "catalogue/property_list.h"
#include "catalogue/sources.h"
#include "ui/headless.h"
#include "ui/model/accessibility_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <plist/plist.h>
#include <stb_image_write.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using morvane::App;
using morvane::Clock;

namespace {

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
    bool minimal_plist = false;
    bool binary_plist = false;
    int reps = 0;        // rounds; 0: the default
    std::string profile; // "refresh", "scan" or "frame": only runs that, 500 apps, for a profiler
    int profile_count = 0;
};

Options options;

// ---------------------------------------------------------------------------------------------
// Fake bundles

// A PNG of the size the icon cache keeps (128 px), one plain colour.
std::string png_bytes(int side) {
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<std::size_t>(side) * side * 4);
    for (int i = 0; i < side * side; ++i) {
        pixels.insert(pixels.end(), {0xF5, 0xB3, 0x42, 0xFF});
    }
    std::string png;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, side, side, 4, pixels.data(), side * 4)) {
        throw std::runtime_error("PNG encoding failed");
    }
    return png;
}

void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// An .icns container holding a PNG as its single "ic07" member.
std::string icns_bytes() {
    const std::string png = png_bytes(128);
    const auto member_length = static_cast<std::uint32_t>(8 + png.size());
    std::string out = "icns";
    append_big_endian(out, 8 + member_length);
    out += "ic07";
    append_big_endian(out, member_length);
    out += png;
    return out;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

struct BundleDesc {
    std::string name; // folder name without ".app"
    std::string bundle_id;
    std::string version;
};

void set_string(plist_t dict, const char* key, const std::string& value) {
    plist_dict_set_item(dict, key, plist_new_string(value.c_str()));
}

std::string info_plist_bytes(const BundleDesc& bundle) {
    std::unique_ptr<void, decltype(&plist_free)> holder(plist_new_dict(), &plist_free);
    const plist_t dict = holder.get();
    set_string(dict, "CFBundleIdentifier", bundle.bundle_id);
    set_string(dict, "CFBundleShortVersionString", bundle.version);
    set_string(dict, "CFBundleVersion", "42");
    set_string(dict, "CFBundleName", bundle.name);
    set_string(dict, "CFBundleExecutable", "Outil");
    set_string(dict, "CFBundleIconFile", "AppIcon");
    set_string(dict, "CFBundlePackageType", "APPL");
    if (!options.minimal_plist) {
        // What Xcode usually leaves in a built app's Info.plist.
        set_string(dict, "BuildMachineOSBuild", "23E224");
        set_string(dict, "CFBundleDevelopmentRegion", "fr");
        set_string(dict, "CFBundleDisplayName", bundle.name);
        set_string(dict, "CFBundleInfoDictionaryVersion", "6.0");
        set_string(dict, "CFBundleIconName", "AppIcon");
        const plist_t platforms = plist_new_array();
        plist_array_append_item(platforms, plist_new_string("MacOSX"));
        plist_dict_set_item(dict, "CFBundleSupportedPlatforms", platforms);
        set_string(dict, "DTCompiler", "com.apple.compilers.llvm.clang.1_0");
        set_string(dict, "DTPlatformBuild", "");
        set_string(dict, "DTPlatformName", "macosx");
        set_string(dict, "DTPlatformVersion", "14.4");
        set_string(dict, "DTSDKBuild", "23E208");
        set_string(dict, "DTSDKName", "macosx14.4");
        set_string(dict, "DTXcode", "1530");
        set_string(dict, "DTXcodeBuild", "15E204a");
        set_string(dict, "LSApplicationCategoryType", "public.app-category.video");
        set_string(dict, "LSMinimumSystemVersion", "12.0");
        plist_dict_set_item(dict, "NSHighResolutionCapable", plist_new_bool(1));
        set_string(dict, "NSHumanReadableCopyright", "© 2024 Quelbrin. Tous droits réservés.");
        set_string(dict, "NSPrincipalClass", "NSApplication");
    }

    char* bytes = nullptr;
    std::uint32_t length = 0;
    std::string result;
    if (options.binary_plist) {
        plist_to_bin(dict, &bytes, &length);
        result.assign(bytes, length);
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(dict, &bytes, &length);
        result.assign(bytes, length);
        plist_to_xml_free(bytes);
    }
    return result;
}

// Creates folder/<name>.app and returns the path of its Info.plist.
fs::path make_bundle(const fs::path& folder, const BundleDesc& bundle, const std::string& icns) {
    const fs::path contents = folder / (bundle.name + ".app") / "Contents";
    const fs::path plist = contents / "Info.plist";
    write_bytes(plist, info_plist_bytes(bundle));
    const fs::path executable = contents / "MacOS" / "Outil";
    write_bytes(executable, "#!/bin/sh\nexit 0\n");
    fs::permissions(executable, fs::perms(0755));
    write_bytes(contents / "Resources" / "AppIcon.icns", icns);
    return plist;
}

// Names that do not come in sorted order, so that the list's sort has work to do.
std::string app_name(int index) {
    static constexpr const char* first[] = {"Kestrel", "Aubépine", "Marlin", "Ombre",  "Brise",
                                            "Cobalt",  "Tisane",   "Givre",  "Quartz", "Lune",
                                            "Saule",   "Écluse",   "Falaise"};
    static constexpr const char* second[] = {"Cut",     "Sync",  "Dérush", "Proxy",  "Conform",
                                             "Archive", "Copie", "Titre",  "Export", "Station"};
    const auto hash = static_cast<std::uint32_t>(index) * 2654435761u;
    char number[16];
    std::snprintf(number, sizeof number, "%03d", index);
    return std::string(first[hash % std::size(first)]) + " " +
           second[(hash >> 8) % std::size(second)] + " " + number;
}

std::string app_id(int index) {
    char id[64];
    std::snprintf(id, sizeof id, "com.quelbrin.outil%03d", index);
    return id;
}

// One isolated world: a home with a source folder and a system root with installed apps.
struct World {
    fs::path root;
    fs::path home;
    fs::path system;
    fs::path source;
    std::vector<std::string> source_plists;    // what the plain read reads
    std::vector<std::string> installed_plists; // what the installed scan reads
    int source_count = 0;
    int installed_count = 0;
};

World make_world(const fs::path& root, int source_count, int installed_count) {
    World world;
    world.root = root;
    world.home = root / "home";
    world.system = root / "system";
    world.source = world.home / "Dev" / "Morvane" / "Morvane Tools";
    world.source_count = source_count;
    world.installed_count = installed_count;
    const std::string icns = icns_bytes();

    fs::create_directories(world.source);
    for (int i = 0; i < source_count; ++i) {
        world.source_plists.push_back(
            make_bundle(world.source, {app_name(i), app_id(i), "1.1"}, icns).string());
    }
    // A source folder also holds things that are not apps.
    write_bytes(world.source / "LISEZMOI.txt", "Les outils Morvane.\n");

    // Installed copies, older than the source's, spread over the folders the scan looks in.
    const fs::path folders[] = {world.system / "Applications" / "Morvane Tools",
                                world.system / "Applications", world.home / "Applications"};
    for (const fs::path& folder : folders) {
        fs::create_directories(folder);
    }
    for (int i = 0; i < installed_count; ++i) {
        const fs::path& folder = folders[i % std::size(folders)];
        world.installed_plists.push_back(
            make_bundle(folder, {app_name(i), app_id(i), "1.0"}, icns).string());
    }
    return world;
}

void enter(const World& world) {
    setenv("HOME", world.home.c_str(), 1);
    morvane::set_system_root(world.system);
}

// The icons as a previous run left them: one cached PNG for each source app. Returns the map
// the extraction fills in once it has found them. Call after `enter`.
morvane::IconMap prepare_icon_cache(const World& world) {
    const std::string png = png_bytes(128);
    const fs::path folder = morvane::icon_cache_dir();
    morvane::IconMap icons;
    for (int i = 0; i < world.source_count; ++i) {
        morvane::AppEntry entry;
        entry.bundle_id = app_id(i);
        entry.version = "1.1";
        const std::optional<std::string> name = morvane::folder_icon_name(entry);
        if (!name) {
            continue;
        }
        write_bytes(folder / *name, png);
        icons.emplace(entry.bundle_id, folder / *name);
    }
    return icons;
}

// An App reading the world's source folder, its icons already known, with a stand-in for the
// GPU so that the cards draw their icons as in the window.
void setup_app(App& app, const World& world, const morvane::IconMap& icons) {
    app.online = false;
    app.source_dir = world.source;
    app.install_dir = morvane::default_install_dir();
    app.icon_paths.with([&](morvane::IconMap& map) { map = icons; });
    auto next_id = std::make_shared<std::uintptr_t>(0);
    app.textures.upload = [next_id](const unsigned char*, int width, int height) {
        return morvane::IconTexture{++*next_id, width, height};
    };
    app.textures.release = [](const morvane::IconTexture&) {};
}

// Waits (untimed) until the background extraction has found every icon again and ended: a
// refresh starts no extraction while one runs.
void wait_for_icons(App& app, std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto done = [&] {
        return app.icon_paths.with([](const morvane::IconMap& map) { return map.size(); }) >=
                   expected &&
               !app.icon_extraction_running.with([](const bool& running) { return running; });
    };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The launcher trusts what it read of a file only once the file's last change is a little older
// than the reading (a write within the same tick of the file system's clock would keep its
// stamp): the world is left to settle before it is measured, as any app a user has is.
void let_files_settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// ---------------------------------------------------------------------------------------------
// The baseline: the plists read whole and parsed, nothing else.

bool read_whole(const std::string& path, std::string& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return false;
    }
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = read(fd, out.data() + done, out.size() - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    out.resize(done);
    return true;
}

std::size_t plain_read(const std::vector<std::string>& paths) {
    std::size_t keys = 0;
    std::string content;
    for (const std::string& path : paths) {
        if (!read_whole(path, content)) {
            continue;
        }
        plist_t root = morvane::parse_property_list(content);
        if (root) {
            keys += plist_dict_get_size(root);
            plist_free(root);
        }
    }
    return keys;
}

// The plain read with the file-system calls read_bundle_info makes around it: a status call
// before opening, reads until end of file into a fresh string, a status call for the icon.
// Tells how much of a refresh's extra time those calls alone explain.
std::size_t plain_read_with_checks(const std::vector<std::string>& paths) {
    std::size_t keys = 0;
    for (const std::string& path : paths) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::string content;
        char buffer[64 * 1024];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
            content.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
        plist_t root = morvane::parse_property_list(content);
        if (root) {
            keys += plist_dict_get_size(root);
            plist_free(root);
        }
        // Contents/Info.plist → Contents/Resources/AppIcon.icns
        const std::string icon =
            path.substr(0, path.size() - std::strlen("Info.plist")) + "Resources/AppIcon.icns";
        keys += stat(icon.c_str(), &info) == 0 ? 1 : 0;
    }
    return keys;
}

// ---------------------------------------------------------------------------------------------
// Timing

volatile std::size_t sink = 0; // keeps results alive

// One measured step. The steps of a size run interleaved, round after round, so that a change
// of machine load during the run weighs on all of them alike and their ratios stay fair.
struct Case {
    int per_round = 1;              // timed runs in each round
    std::function<void()> body;     // timed
    std::function<void()> before{}; // untimed, before each run
    std::function<void()> after{};  // untimed, after each run
    std::vector<double> times{};
};

struct Timing {
    double median_ms = 0;
    double min_ms = 0;
    double p90_ms = 0;
    std::size_t runs = 0;
};

void run_rounds(const std::vector<Case*>& cases, int warmup_rounds, int rounds) {
    for (int round = 0; round < warmup_rounds + rounds; ++round) {
        for (Case* step : cases) {
            for (int i = 0; i < step->per_round; ++i) {
                if (step->before) {
                    step->before();
                }
                const auto start = std::chrono::steady_clock::now();
                step->body();
                const auto stop = std::chrono::steady_clock::now();
                if (step->after) {
                    step->after();
                }
                if (round >= warmup_rounds) {
                    step->times.push_back(
                        std::chrono::duration<double, std::milli>(stop - start).count());
                }
            }
        }
    }
}

Timing timing_of(Case& step) {
    std::vector<double>& times = step.times;
    std::sort(times.begin(), times.end());
    Timing timing;
    if (times.empty()) {
        return timing;
    }
    timing.runs = times.size();
    timing.median_ms = times[times.size() / 2];
    timing.min_ms = times.front();
    timing.p90_ms = times[std::min(times.size() - 1, times.size() * 9 / 10)];
    return timing;
}

void print_header(const World& world, int rounds) {
    std::printf("\n== %d apps in the source folder, %d installed bundles (%d rounds) ==\n",
                world.source_count, world.installed_count, rounds);
    std::printf("  %-60s %9s %9s %9s %7s\n", "step", "median ms", "min ms", "p90 ms", "x plain");
}

void print_row(const std::string& step, const Timing& timing, double baseline_ms) {
    std::printf("  %-60s %9.3f %9.3f %9.3f %7.2f\n", step.c_str(), timing.median_ms, timing.min_ms,
                timing.p90_ms, timing.median_ms / baseline_ms);
}

struct SizeResult {
    int source_count = 0;
    int installed_count = 0;
    double plain_ms = 0;
    double plain_all_ms = 0;
    double refresh_ms = 0; // nothing kept from the last scans
    // Frames with nothing due, with the installed scan due and with the refresh due, the readings
    // of the last scans kept (as the launcher runs) or not.
    Timing frame;
    Timing frame_scan;
    Timing frame_scan_uncached;
    Timing frame_refresh;
    Timing frame_refresh_uncached;
};
void run_profile(const World& world, const morvane::IconMap& icons) {
    App app;
    setup_app(app, world, icons);
    morvane::refresh_entries(app);
    if (options.profile == "frame") {
        morvane::ui::HeadlessWindow window;
        morvane::FrameInput input;
        input.now = app.last_refresh;
        for (int i = 0; i < options.profile_count; ++i) {
            window.frame(app, input);
        }
    } else if (options.profile == "tree") {
        morvane::ui::HeadlessWindow window;
        morvane::FrameInput input;
        input.now = app.last_refresh;
        window.frame(app, input);
        for (int i = 0; i < options.profile_count; ++i) {
            sink = sink + window.accessibility_tree(app).children.size();
        }
    } else if (options.profile == "scan") {
        for (int i = 0; i < options.profile_count; ++i) {
            app.installed = morvane::scan_installed_apps(app.install_dir, morvane::RunScope::user(),
                                                         app.installed_readings);
        }
    } else {
        for (int i = 0; i < options.profile_count; ++i) {
            morvane::refresh_entries(app);
        }
    }
}

SizeResult run_size(const fs::path& root, int source_count, int installed_count) {
    const World world = make_world(root, source_count, installed_count);
    enter(world);
    const morvane::IconMap icons = prepare_icon_cache(world);
    let_files_settle();

    SizeResult result;
    result.source_count = source_count;
    if (!options.profile.empty()) {
        run_profile(world, icons);
        return result;
    }

    std::vector<std::string> all_plists = world.source_plists;
    all_plists.insert(all_plists.end(), world.installed_plists.begin(),
                      world.installed_plists.end());

    App app;
    setup_app(app, world, icons);
    morvane::refresh_entries(app);
    if (static_cast<int>(app.apps.size()) != source_count ||
        static_cast<int>(app.installed.size()) != installed_count) {
        std::printf("  warning: refresh found %zu apps and %zu installed (expected %d and %d)\n",
                    app.apps.size(), app.installed.size(), source_count, installed_count);
    }
    // Frames run at a fixed time just after the last refresh: no timer is due unless a step
    // makes it so.
    const Clock::time_point now = app.last_refresh;
    morvane::FrameInput input;
    input.now = now;
    morvane::ui::HeadlessWindow window; // 1240×820

    // (a) The plain read of the source folder's plists: the baseline.
    Case plain{2, [&] { sink = sink + plain_read(world.source_plists); }};
    // Every plist a refresh reads: the source's and the installed copies'.
    Case plain_all{1, [&] { sink = sink + plain_read(all_plists); }};
    // Forgets what the scans read, so that the next one reads every bundle again.
    const auto forget_readings = [&] {
        app.source_readings = morvane::BundleReadings();
        app.installed_readings = morvane::BundleReadings();
    };
    // (b) One refresh, the icons of every app already known, every bundle read.
    Case refresh{1,
                 [&] {
                     morvane::refresh_entries(app);
                     sink = sink + app.apps.size();
                 },
                 forget_readings};
    // The same with the readings of the last refresh kept, as the frame loop's refreshes run
    // (the step before left them).
    Case refresh_kept{1, [&] {
                          morvane::refresh_entries(app);
                          sink = sink + app.apps.size();
                      }};
    // The first refresh of a run: no icon known yet, so it also starts the extraction, which
    // finds every PNG in the cache; that background work is waited for, untimed.
    Case refresh_cold{1,
                      [&] {
                          morvane::refresh_entries(app);
                          sink = sink + app.apps.size();
                      },
                      [&] {
                          app.icon_paths.with([](morvane::IconMap& map) { map.clear(); });
                          forget_readings();
                      },
                      [&] { wait_for_icons(app, icons.size()); }};
    // (c) One scan of the installed apps, every bundle read.
    Case scan{1, [&] {
                  const morvane::InstalledMap found =
                      morvane::scan_installed_apps(app.install_dir, morvane::RunScope::user());
                  sink = sink + found.size();
              }};
    // The same with the readings of the last scan kept.
    morvane::BundleReadings scan_readings;
    Case scan_kept{1, [&] {
                       const morvane::InstalledMap found = morvane::scan_installed_apps(
                           app.install_dir, morvane::RunScope::user(), scan_readings);
                       sink = sink + found.size();
                   }};
    // Sub-steps of the refresh: read_bundle_info over the source folder, listing included...
    Case source_infos{
        1, [&] {
            std::size_t count = 0;
            for (const fs::directory_entry& entry : fs::directory_iterator(world.source)) {
                if (entry.path().extension() == ".app" && morvane::read_bundle_info(entry.path())) {
                    ++count;
                }
            }
            sink = sink + count;
        }};
    // ...and the plain read with the same file-system calls around it.
    Case checks{1, [&] { sink = sink + plain_read_with_checks(world.source_plists); }};
    // (d) One frame, nothing due.
    Case frame{20, [&] { sink = sink + window.frame(app, input).count(); }};
    // The same frame and the window's tree for the screen readers, built and compared with the
    // one before, as the real window does each frame (it is handed over only when it changed).
    morvane::platform::AccessibleNode last_tree;
    Case frame_tree{20, [&] {
                        sink = sink + window.frame(app, input).count();
                        morvane::platform::AccessibleNode tree = window.accessibility_tree(app);
                        sink = sink + (tree == last_tree ? 1 : 0);
                        last_tree = std::move(tree);
                    }};
    // The frame and the fingerprint of its draw data, which the real window's renderer takes to
    // know whether to draw it: the baseline of the next one.
    Case frame_hashed{20, [&] {
                          sink = sink + window.frame(app, input).count();
                          sink = sink + morvane::draw_data_hash(*ImGui::GetDrawData());
                      }};
    // The frame as the real window runs it: the tree built again only when the frame drew
    // something else (or a task runs, or a press waits, or a few seconds went by).
    morvane::ui::TreeWatch watch;
    Case frame_watched{20, [&] {
                           sink = sink + window.frame(app, input).count();
                           const std::uint64_t drawn =
                               morvane::draw_data_hash(*ImGui::GetDrawData());
                           const std::int64_t at = std::time(nullptr);
                           if (morvane::ui::tree_due(watch, drawn, false, false, at)) {
                               last_tree = window.accessibility_tree(app);
                               watch = {drawn, at};
                           }
                       }};
    // The frame every 3 s, when the installed scan is due, and the frame every 10 s, when the
    // refresh is due: with the readings of the last scans kept, as the launcher runs (the steps
    // before left them: the refresh without icons, then the frame with the scan due), and with
    // nothing kept, every bundle read as before.
    // The scan of the frame before has ended, as it has long before the next timer in the
    // launcher (its timers are seconds apart; the scan takes milliseconds).
    const auto scan_due = [&] {
        morvane::wait_for_looks(app);
        app.last_installed_scan = now - morvane::installed_scan_period * 2;
    };
    const auto refresh_due = [&] {
        morvane::wait_for_looks(app);
        app.last_refresh = now - morvane::refresh_period * 2;
        app.last_installed_scan = now;
    };
    Case frame_scan{1, [&] { sink = sink + window.frame(app, input).count(); }, scan_due};
    Case frame_refresh{1, [&] { sink = sink + window.frame(app, input).count(); }, refresh_due};
    Case frame_scan_uncached{1, [&] { sink = sink + window.frame(app, input).count(); },
                             [&] {
                                 scan_due();
                                 forget_readings();
                             }};
    Case frame_refresh_uncached{1, [&] { sink = sink + window.frame(app, input).count(); },
                                [&] {
                                    refresh_due();
                                    forget_readings();
                                }};

    const int rounds = options.reps > 0 ? options.reps : 15;
    // A first frame uploads the icons and lays the windows out: it belongs to the warm-up.
    run_rounds({&plain, &plain_all, &refresh, &refresh_kept, &refresh_cold, &scan, &scan_kept,
                &source_infos, &checks, &frame, &frame_tree, &frame_hashed, &frame_watched,
                &frame_scan, &frame_refresh, &frame_scan_uncached, &frame_refresh_uncached},
               2, rounds);

    const Timing t_plain = timing_of(plain);
    const Timing t_plain_all = timing_of(plain_all);
    const Timing t_refresh = timing_of(refresh);
    result.installed_count = installed_count;
    result.plain_ms = t_plain.median_ms;
    result.plain_all_ms = t_plain_all.median_ms;
    result.refresh_ms = t_refresh.median_ms;
    result.frame = timing_of(frame);
    result.frame_scan = timing_of(frame_scan);
    result.frame_scan_uncached = timing_of(frame_scan_uncached);
    result.frame_refresh = timing_of(frame_refresh);
    result.frame_refresh_uncached = timing_of(frame_refresh_uncached);

    const double base = t_plain.median_ms;
    const std::string n = std::to_string(source_count);
    print_header(world, rounds);
    print_row("(a) plain read: " + n + " source Info.plist (read whole + parse)", t_plain, base);
    print_row("(b) refresh_entries (source folder + installed scan)", t_refresh, base);
    print_row("    the same, readings of the last refresh kept", timing_of(refresh_kept), base);
    print_row("(c) scan_installed_apps (" + std::to_string(installed_count) + " bundles)",
              timing_of(scan), base);
    print_row("    the same, readings of the last scan kept", timing_of(scan_kept), base);
    print_row("(d) headless frame, nothing due", result.frame, base);
    print_row("    the same with the accessibility tree built and compared", timing_of(frame_tree),
              base);
    std::printf("  %-60s %9s %9s %9s %7.2f\n", "    that frame / the frame alone", "", "", "",
                timing_of(frame_tree).median_ms / result.frame.median_ms);
    print_row("    the frame and its draw data's fingerprint (the renderer's)",
              timing_of(frame_hashed), base);
    print_row("    the same, the tree built only when due (as the window runs)",
              timing_of(frame_watched), base);
    std::printf("  %-60s %9s %9s %9s %7.2f\n", "    that frame / the frame and its fingerprint", "",
                "", "", timing_of(frame_watched).median_ms / timing_of(frame_hashed).median_ms);
    std::printf("  -- for comparison --\n");
    print_row("plain read of all " + std::to_string(all_plists.size()) +
                  " Info.plist a refresh reads",
              t_plain_all, base);
    std::printf("  %-60s %9s %9s %9s %7.2f\n", "  refresh / that plain read", "", "", "",
                t_refresh.median_ms / t_plain_all.median_ms);
    print_row("refresh_entries, icons not known yet (starts extraction)", timing_of(refresh_cold),
              base);
    print_row("read_bundle_info x " + n + " source bundles (with listing)", timing_of(source_infos),
              base);
    print_row("  plain read + the 2 status calls and 2 reads it adds", timing_of(checks), base);
    print_row("headless frame with the installed scan due (every 3 s)", result.frame_scan, base);
    print_row("  the same, nothing kept from the last scans", result.frame_scan_uncached, base);
    print_row("headless frame with the refresh due (every 10 s)", result.frame_refresh, base);
    print_row("  the same, nothing kept from the last scans", result.frame_refresh_uncached, base);
    std::printf("  (icon textures uploaded by the frames: %zu of %zu apps)\n",
                app.icon_textures.size(), app.apps.size());
    return result;
}

// The load average, to judge how quiet the machine was during the run.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) {
        return "unknown";
    }
    return one + " " + five + " " + fifteen;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--minimal-plist") {
            options.minimal_plist = true;
        } else if (arg == "--binary-plist") {
            options.binary_plist = true;
        } else if (arg == "--profile" && i + 2 < argc &&
                   (std::string_view(argv[i + 1]) == "refresh" ||
                    std::string_view(argv[i + 1]) == "scan" ||
                    std::string_view(argv[i + 1]) == "frame" ||
                    std::string_view(argv[i + 1]) == "tree")) {
            options.profile = argv[++i];
            options.profile_count = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--reps" && i + 1 < argc) {
            options.reps = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--minimal-plist] [--binary-plist] [--reps N] "
                         "[--profile refresh|scan|frame N]\n",
                         argv[0]);
            return 0;
        }
    }

    char pattern[] = "/tmp/morvane-ui-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 0;
    }
    const fs::path temp = pattern;
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";

    std::printf("UI thread benchmark: %s Info.plist files (%s), window 1240x820\n",
                options.binary_plist ? "binary" : "XML",
                options.minimal_plist ? "only the keys the launcher reads" : "~25 keys each");
    std::printf("Times are medians over interleaved rounds after a warm-up; files are in the "
                "page cache. Load average at start: %s\n",
                load_average().c_str());

    std::vector<SizeResult> results;
    try {
        if (options.profile.empty()) {
            results.push_back(run_size(temp / "small", 24, 300));
        }
        results.push_back(run_size(temp / "large", 500, 300));
    } catch (const std::exception& error) {
        std::printf("benchmark failed: %s\n", error.what());
    }

    morvane::set_system_root("");
    if (old_home) {
        setenv("HOME", saved_home.c_str(), 1);
    }
    std::error_code error;
    fs::remove_all(temp, error);

    if (!options.profile.empty()) {
        return 0;
    }
    std::printf("\nLoad average at end: %s\n", load_average().c_str());
    std::printf("\n== Targets ==\n");
    // A refresh reads the source folder's bundles and those of the installed scan: its baseline
    // is the plain read of those same files.
    for (const SizeResult& result : results) {
        const double ratio_all = result.refresh_ms / result.plain_all_ms;
        const double ratio_source = result.refresh_ms / result.plain_ms;
        std::printf("  refresh <= 2.0 x plain read of the same files, %3d apps: %5.2f x  %s"
                    "   (against the source folder's files alone: %.2f x)\n",
                    result.source_count, ratio_all, verdict(ratio_all <= 2.0), ratio_source);
    }
    for (const SizeResult& result : results) {
        if (result.source_count == 500) {
            std::printf("  frame < 2 ms with 500 apps: %.3f ms  %s\n", result.frame.median_ms,
                        verdict(result.frame.median_ms < 2.0));
        }
    }
    // The frames in which a timer falls due, against the frame with nothing due, with the
    // readings of the last scans kept (as the launcher runs) and without (every bundle read);
    // beside them the same ratio of the fastest runs, which a busy machine disturbs less.
    const auto print_due = [](const char* what, double goal, const SizeResult& result,
                              const Timing& kept, const Timing& uncached) {
        const double ratio = kept.median_ms / result.frame.median_ms;
        std::printf("  frame with the %-17s due <= %.0f x frame with nothing due, %3d apps, %d "
                    "installed: %6.2f x  %-7s (nothing kept: %6.2f x; fastest runs: %5.2f x)\n",
                    what, goal, result.source_count, result.installed_count, ratio,
                    verdict(ratio <= goal), uncached.median_ms / result.frame.median_ms,
                    kept.min_ms / result.frame.min_ms);
    };
    for (const SizeResult& result : results) {
        print_due("installed scan", 2, result, result.frame_scan, result.frame_scan_uncached);
        print_due("refresh", 8, result, result.frame_refresh, result.frame_refresh_uncached);
    }
    return 0;
}
