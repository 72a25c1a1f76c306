// The file-list road against the zip road, on real version pairs. A report, not a test: it always
// exits 0.
//
// The apps are Debian packages wrapped as bundles (the package's files in Contents/Resources, a
// small program in Contents/MacOS): packages that Debian's archive holds in two versions at once,
// fetched with `apt-get download` and unpacked with `dpkg-deb -x`. Each version is published with
// morvane-publier into a tree that nginx serves over HTTPS on the loopback interface, every
// response held to a rate that stands for the station's link (20 Mbit/s unless told). Then, in
// one run and for each road:
//
//   1. a minor update: a security rebuild of a large program (libreoffice-core, two builds of
//      7.4.7), from the first installed to the second;
//   2. a big version jump (firefox-esr 140 to 153), where the planner should choose the zip;
//   3. a fresh station of three apps that share frameworks made of Debian's libraries, installed
//      one after the other.
//
// For each install: the bytes nginx sent and the requests it served (its access log), the time
// from the start of the install to its end, the peak resident memory of the process that ran
// it (a child of this program, ru_maxrss from wait4), and the peak extra disk the launcher's
// cache took meanwhile (sampled every 50 ms). Each install starts from the same station (the
// installed copy put back, the objects kept by an earlier install removed).
//
// Usage: delta_bench [--work DIR] [--rate RATE] [--only minor|jump|fresh]
//   --work DIR   where the packages, bundles, trees and the station live (default
//                build/delta-bench); downloads are kept there between runs.
//   --rate RATE  nginx's limit_rate (default 2500k, 20 Mbit/s; "0" for none).

#include "app/log.h"
#include "app/paths.h"
#include "base/system_folders.h"
#include "bench_support.h"
#include "catalogue/bundle.h"
#include "catalogue/installed.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/server.h"
#include "install/delta_road.h"
#include "install/install_task.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace morvane;

namespace {

struct Options {
    fs::path work = "build/delta-bench";
    std::string rate = "2500k";
    std::string only;
};

bool run(const std::string& program, const std::vector<std::string>& args,
         const fs::path& folder = {}) {
    std::vector<std::string> shell_args{"-c", "cd \"$0\" && exec \"$@\"",
                                        folder.empty() ? "." : folder.native(), program};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    const Result<ToolOutput> output = run_tool({"/bin/sh", shell_args});
    if (!output || !output->exit_ok) {
        say("échec : " + program + " : " + (output ? output->stderr_bytes : output.error()));
        return false;
    }
    return true;
}

// A Debian package of one version, unpacked (downloaded first when it is not there).
std::optional<fs::path> unpacked_package(const Options& options, const std::string& package) {
    const fs::path debs = options.work / "debs";
    const fs::path tree = options.work / "paquets" / package;
    if (fs::is_directory(tree)) {
        return tree;
    }
    fs::create_directories(debs);
    const std::string name = package.substr(0, package.find('='));
    const auto find_deb = [&]() -> std::optional<fs::path> {
        std::string version =
            package.find('=') == std::string::npos ? "" : package.substr(package.find('=') + 1);
        // apt names the file with the epoch's colon written %3a.
        if (const auto colon = version.find(':'); colon != std::string::npos) {
            version.replace(colon, 1, "%3a");
        }
        for (const auto& file : fs::directory_iterator(debs)) {
            const std::string base = file.path().filename().native();
            if (base.starts_with(name + "_" + version) && base.ends_with(".deb")) {
                return file.path();
            }
        }
        return std::nullopt;
    };
    if (!find_deb() && !run("apt-get", {"download", package}, debs)) {
        return std::nullopt;
    }
    const std::optional<fs::path> deb = find_deb();
    fs::create_directories(tree.parent_path());
    if (!deb || !run("dpkg-deb", {"-x", deb->native(), tree.native()})) {
        return std::nullopt;
    }
    return tree;
}

// Copies a package's files into a bundle, leaving out the links a bundle may not hold (absolute,
// or leading out of it).
void copy_package_files(const fs::path& package, const fs::path& resources) {
    fs::create_directories(resources);
    fs::copy(package, resources, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::vector<fs::path> dropped;
    for (const auto& item : fs::recursive_directory_iterator(resources)) {
        if (!item.is_symlink()) {
            continue;
        }
        const fs::path target = fs::read_symlink(item.path());
        const fs::path resolved = (item.path().parent_path() / target).lexically_normal();
        if (target.is_absolute() || !resolved.native().starts_with(resources.native())) {
            dropped.push_back(item.path());
        }
    }
    for (const fs::path& link : dropped) {
        fs::remove(link);
    }
}

void make_bundle(const fs::path& suite, const std::string& name, const std::string& bundle_id,
                 const std::string& version, const std::vector<fs::path>& packages) {
    const fs::path bundle = suite / (name + ".app");
    fs::remove_all(bundle);
    testing::make_fake_bundle(
        suite, name + ".app",
        {.bundle_id = bundle_id, .short_version = version, .executable = name});
    for (const fs::path& package : packages) {
        copy_package_files(package, bundle / "Contents/Resources");
    }
}

std::uint64_t folder_bytes(const fs::path& folder) {
    std::uint64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
         walk.increment(error)) {
        struct stat info {};
        if (::lstat(walk->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
        }
    }
    return bytes;
}

struct Measure {
    std::uint64_t bytes = 0;
    std::size_t requests = 0;
    double seconds = 0;
    long peak_kib = 0;
    std::uint64_t peak_cache_bytes = 0;
    bool ok = false;
    std::string road; // the delta line of the log
};

// The station's side of the benchmark: its home, its folders, the server.
class World {
  public:
    World(const Options& options)
        : options_(options), root_(fs::absolute(options.work) / "station"),
          server_(root_ / "serveur", options.rate == "0" ? "" : options.rate) {
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        set_system_root(root_ / "systeme");
        fs::create_directories(trash_dir(RunScope::user()));
        fs::remove(root_ / "cle.pem");
        const Result<ToolOutput> key =
            run_tool({MORVANE_PUBLIER_PROGRAM, {"cle", "--sortie", (root_ / "cle.pem").native()}});
        public_key_ = key ? key->stdout_bytes : "";
    }
    ~World() { set_system_root(""); }

    fs::path suite() const { return root_ / "Morvane Tools"; }
    fs::path installed(const std::string& name) const {
        return default_install_dir() / (name + ".app");
    }

    bool publish() {
        return run(MORVANE_PUBLIER_PROGRAM,
                   {"publier", "--source", suite().native(), "--cle", (root_ / "cle.pem").native(),
                    "--sortie", (server_.www() / "dist").native()});
    }

    std::map<std::string, AppEntry> offered() {
        set_server_settings({server_.base_url() + "/dist", public_key_});
        Shared<OnlineCatalogue> catalogue;
        fetch_online_catalogue(catalogue, {});
        std::map<std::string, AppEntry> entries;
        for (AppEntry& entry : catalogue.with([](const OnlineCatalogue& s) { return s.entries; })) {
            entries.emplace(entry.bundle_id, std::move(entry));
        }
        return entries;
    }

    // Installs in a child process, from the station as it is; `zip_road` takes the archive.
    Measure install(AppEntry entry, bool zip_road) {
        if (zip_road) {
            entry.online->tree.reset();
        }
        const InstalledMap installed = scan_installed_apps(default_install_dir(), RunScope::user());
        std::optional<fs::path> installed_path;
        std::vector<fs::path> station;
        for (const auto& [id, copy] : installed) {
            station.push_back(copy.path);
            if (id == entry.bundle_id) {
                installed_path = copy.path;
            }
        }
        const std::size_t served_before = server_.served().size();
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            Shared<TaskMap> tasks;
            install_task({entry, default_install_dir(), installed_path, tasks, {}, station});
            const auto outcome = task_of(tasks, entry.bundle_id);
            std::_Exit(outcome && outcome->kind == TaskMessage::Kind::Done ? 0 : 1);
        }
        Measure measure;
        int status = 0;
        rusage usage{};
        for (;;) {
            const pid_t ended = ::wait4(child, &status, WNOHANG, &usage);
            if (ended == child || (ended < 0 && errno != EINTR)) {
                break;
            }
            measure.peak_cache_bytes =
                std::max(measure.peak_cache_bytes, folder_bytes(cache_dir(RunScope::user())));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        measure.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        measure.peak_kib = usage.ru_maxrss;
        const auto served = server_.served();
        for (std::size_t i = served_before; i < served.size(); ++i) {
            measure.bytes += served[i].body_bytes;
            ++measure.requests;
        }
        const std::string log = testing_read(log_file_path(RunScope::user()));
        const std::size_t line = log.rfind("delta : ");
        measure.road = line == std::string::npos || zip_road
                           ? "zip"
                           : log.substr(line, log.find('\n', line) - line);
        return measure;
    }

    // The station back as it was: the saved copies in place, nothing kept in the cache.
    void restore(const std::map<std::string, fs::path>& saved) {
        fs::remove_all(default_install_dir());
        fs::create_directories(default_install_dir());
        for (const auto& [name, copy] : saved) {
            fs::copy(copy, installed(name),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        fs::remove_all(online_cache_dir(RunScope::user()));
    }

    fs::path save(const std::string& name) {
        const fs::path copy = root_ / "sauvegardes" / (name + ".app");
        fs::remove_all(copy);
        fs::create_directories(copy.parent_path());
        fs::copy(installed(name), copy,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return copy;
    }

    fs::path tree() const { return server_.www() / "dist"; }

  private:
    static std::string testing_read(const fs::path& file) {
        const Result<std::string> text = read_file(file);
        return text ? *text : "";
    }

    const Options& options_;
    fs::path root_;
    testing::HttpsServer server_;
    std::string public_key_;
};

std::string mib(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Mo", static_cast<double>(bytes) / 1e6);
    return text;
}

void report(const std::string& what, const Measure& zip, const Measure& delta) {
    say("  " + what);
    for (const auto& [road, m] : {std::pair{"zip  ", zip}, {"liste", delta}}) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "    %s : %s, %zu requêtes, %.1f s, mémoire %.0f Mo, disque en plus %s%s",
                      road, mib(m.bytes).c_str(), m.requests, m.seconds, m.peak_kib / 1024.0,
                      mib(m.peak_cache_bytes).c_str(), m.ok ? "" : " (ÉCHEC)");
        say(line);
    }
    char ratios[160];
    std::snprintf(ratios, sizeof ratios, "    liste / zip : octets × %.3f, temps × %.2f",
                  zip.bytes ? static_cast<double>(delta.bytes) / zip.bytes : 0.0,
                  zip.seconds > 0 ? delta.seconds / zip.seconds : 0.0);
    say(ratios);
    say("    " + delta.road);
}

// One app updated from `old_packages` to `new_packages`, by each road from the same station.
void version_pair(World& world, const Options& options, const std::string& what,
                  const std::string& name, const std::string& old_package,
                  const std::string& new_package) {
    const auto v1 = unpacked_package(options, old_package);
    const auto v2 = unpacked_package(options, new_package);
    if (!v1 || !v2) {
        say("  " + what + " : paquets introuvables, mesure sautée");
        return;
    }
    const std::string id = "com.quelbrin." + name;
    fs::remove_all(world.suite());
    make_bundle(world.suite(), name, id, "1.0", {*v1});
    if (!world.publish()) {
        return;
    }
    const Measure first = world.install(world.offered().at(id), false);
    if (!first.ok) {
        say("  " + what + " : la première version ne s'installe pas");
        return;
    }
    const std::map<std::string, fs::path> saved{{name, world.save(name)}};
    make_bundle(world.suite(), name, id, "2.0", {*v2});
    if (!world.publish()) {
        return;
    }
    const AppEntry update = world.offered().at(id);
    world.restore(saved);
    const Measure zip = world.install(update, true);
    world.restore(saved);
    const Measure delta = world.install(update, false);
    report(what + " (" + old_package + " → " + new_package + ")", zip, delta);
}

// Three apps sharing libraries, installed one after the other on a station that has none.
void fresh_station(World& world, const Options& options) {
    const std::vector<std::string> libraries = {"libicu72",     "libxml2",  "libssl3",
                                                "libsqlite3-0", "libzstd1", "libcurl4"};
    std::map<std::string, fs::path> unpacked;
    for (const std::string& library : libraries) {
        const auto tree = unpacked_package(options, library);
        if (!tree) {
            say("  poste neuf : paquets introuvables, mesure sautée");
            return;
        }
        unpacked[library] = *tree;
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> apps = {
        {"Etalonnage", {"libicu72", "libxml2", "libssl3"}},
        {"Conformation", {"libicu72", "libssl3", "libsqlite3-0"}},
        {"Archivage", {"libicu72", "libxml2", "libzstd1", "libcurl4"}},
    };
    fs::remove_all(world.suite());
    for (const auto& [name, packages] : apps) {
        std::vector<fs::path> trees;
        for (const std::string& package : packages) {
            trees.push_back(unpacked[package]);
        }
        make_bundle(world.suite(), name, "com.quelbrin." + name, "1.0", trees);
    }
    if (!world.publish()) {
        return;
    }
    const auto offered = world.offered();
    // What the three lists name, each content once: the least any road can bring.
    std::set<std::string> distinct;
    std::uint64_t distinct_bytes = 0;
    for (const auto& [id, entry] : offered) {
        distinct_bytes += entry.online->tree->size;
        const Result<std::string> bytes = read_file(world.tree() / entry.online->tree->path);
        const Result<std::string> text = bytes ? zstd_decompress_small(*bytes, file_tree_size_limit)
                                               : Result<std::string>(Fail{""});
        const Result<FileTree> tree =
            text ? parse_file_tree(*text, UINT64_MAX) : Result<FileTree>(Fail{""});
        for (const FileTreeEntry& item : tree ? tree->entries : std::vector<FileTreeEntry>{}) {
            if (item.kind == FileTreeEntry::Kind::File && distinct.insert(item.sha256).second) {
                distinct_bytes += item.object_size;
            }
        }
    }
    Measure zip, delta;
    zip.ok = delta.ok = true;
    for (const bool zip_road : {true, false}) {
        world.restore({});
        Measure& total = zip_road ? zip : delta;
        for (const auto& [name, packages] : apps) {
            const Measure one = world.install(offered.at("com.quelbrin." + name), zip_road);
            total.bytes += one.bytes;
            total.requests += one.requests;
            total.seconds += one.seconds;
            total.peak_kib = std::max(total.peak_kib, one.peak_kib);
            total.peak_cache_bytes = std::max(total.peak_cache_bytes, one.peak_cache_bytes);
            total.ok = total.ok && one.ok;
            total.road = one.road;
        }
    }
    report("poste neuf, trois apps qui partagent des bibliothèques", zip, delta);
    char line[160];
    std::snprintf(line, sizeof line,
                  "    contenus distincts et listes : %s ; liste / contenus distincts : × %.3f",
                  mib(distinct_bytes).c_str(),
                  distinct_bytes ? static_cast<double>(delta.bytes) / distinct_bytes : 0.0);
    say(line);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") {
            options.work = argv[i + 1];
        } else if (flag == "--rate") {
            options.rate = argv[i + 1];
        } else if (flag == "--only") {
            options.only = argv[i + 1];
        }
    }
    fs::create_directories(options.work);
    options.work = fs::absolute(options.work);
    World world(options);
    say("delta_bench : réseau limité à " + (options.rate == "0" ? "rien" : options.rate + "o/s") +
        " par réponse");
    if (options.only.empty() || options.only == "minor") {
        version_pair(world, options, "mise à jour mineure", "Bureau",
                     "libreoffice-core=4:7.4.7-1+deb12u13", "libreoffice-core=4:7.4.7-1+deb12u14");
    }
    if (options.only.empty() || options.only == "jump") {
        version_pair(world, options, "saut de versions", "Navigateur",
                     "firefox-esr=140.12.0esr-1~deb12u1", "firefox-esr=153.9.0esr-1~deb12u1");
    }
    if (options.only.empty() || options.only == "fresh") {
        fresh_station(world, options);
    }
    return 0;
}
