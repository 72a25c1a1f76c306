// What a studio's cache that fails costs a station, against one that works. A report, not a
// test: it always exits 0.
//
// The distribution server is nginx over HTTPS on the loopback interface, with a suite of three
// apps. Each scenario is a new station (a system folder and a home, its gere.json naming the
// cache) running the station tool as the administrator's agent does: `installer --tout --essai`
// (the catalogue alone), then `installer --tout`, then, for a cache that failed, one more run in
// a new process (the three apps reinstalled), which finds the cache set aside. The caches:
//
//   healthy    nginx with the shipped mirror configuration (deploy/nginx): the baseline;
//   none       no cache at all;
//   hung       accepts every connection and never answers, not even the TLS handshake;
//   crawling   nginx that sends each file at 2 KiB/s, just above the server's own low-speed
//              bound (1 KiB/s).
//
// Each figure is the time the run took, and its ratio to the healthy cache's run of the same
// command.
//
// Usage: mirror_faults_bench [--mo MB] [--work DIR]
//   --mo MB      the suite's size (default 6)
//   --work DIR   where the server, the caches and the stations live (default build/mirror-bench)

#include "bench_support.h"
#include "catalogue/bundle.h"
#include "install/tool_runner.h"
#include "support/caching_mirror.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"
#include "support/isolated_test.h"
#include "support/silent_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace morvane;
namespace support = morvane::testing;

namespace {

struct Options {
    int megabytes = 6;
    fs::path work = "build/mirror-bench";
};

struct Run {
    double seconds = 0;
    int status = -1;
};

const char* const app_names[] = {"Montage", "Etalonnage", "Sous-titres"};

class Bench {
  public:
    explicit Bench(const Options& options)
        : options_(options), root_(fs::absolute(options.work)), server_(root_ / "serveur") {
        const Result<ToolOutput> key =
            run_tool({MORVANE_PUBLIER_PROGRAM, {"cle", "--sortie", (root_ / "cle.pem").native()}});
        if (!key || !key->exit_ok) {
            throw std::runtime_error("no publisher's key");
        }
        public_key_ = key->stdout_bytes;
        publish("1.0", 1);
    }

    // The suite in `version`, its apps' data drawn from `seed`, published on the server.
    void publish(const std::string& version, unsigned seed) {
        const fs::path suite = root_ / "Morvane Tools";
        const std::size_t each = (static_cast<std::size_t>(options_.megabytes) << 20) / 3;
        for (const char* name : app_names) {
            const fs::path app =
                support::make_fake_bundle(suite, std::string(name) + ".app",
                                          {.bundle_id = "com.quelbrin." + std::string(name),
                                           .short_version = version,
                                           .executable = name});
            support::write_text(app / "Contents/Resources/donnees.bin", noise(each, seed++));
        }
        const Result<ToolOutput> published =
            run_tool({MORVANE_PUBLIER_PROGRAM,
                      {"publier", "--source", suite.native(), "--cle", (root_ / "cle.pem").native(),
                       "--sortie", (server_.www() / "dist").native()}});
        if (!published || !published->exit_ok) {
            throw std::runtime_error("not published");
        }
    }

    // The version of the first app the station has installed, or "rien".
    static std::string installed_version(const fs::path& mac) {
        const std::optional<BundleInfo> info = read_bundle_info(
            mac / "system/Applications/Morvane Tools" / (std::string(app_names[0]) + ".app"));
        return info ? info->version : "rien";
    }

    std::string server_url() const { return server_.base_url() + "/dist"; }
    const support::HttpsServer& server() const { return server_; }

    // A new station whose cache is `mirror` (none when empty).
    fs::path station(const std::string& name, const std::string& mirror) {
        const fs::path mac = root_ / "postes" / name;
        fs::remove_all(mac);
        fs::create_directories(mac / "home");
        nlohmann::json managed{{"source", "en-ligne"}};
        if (!mirror.empty()) {
            managed["miroir"] = mirror + "/dist";
        }
        support::write_text(mac / "system/Library/Application Support/Morvane Launcher/gere.json",
                            managed.dump());
        return mac;
    }

    Run run(const fs::path& mac, const std::vector<std::string>& args) {
        ::setenv("MORVANE_TEST_SYSTEM_ROOT", (mac / "system").c_str(), 1);
        ::setenv("HOME", (mac / "home").c_str(), 1);
        ::setenv("MORVANE_TEST_SERVER", server_url().c_str(), 1);
        ::setenv("MORVANE_TEST_PUBLISHER_KEY", public_key_.c_str(), 1);
        ::setenv("MORVANE_TEST_USER_RUN", "1", 1);
        const auto start = std::chrono::steady_clock::now();
        const Result<ToolOutput> done = run_tool({MORVANE_POSTE_TEST_PROGRAM, args});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {seconds, done ? done->exit_code : -1};
    }

  private:
    Options options_;
    fs::path root_;
    support::HttpsServer server_;
    std::string public_key_;
};

std::string figure(const Run& run, const Run& baseline) {
    char text[96];
    std::snprintf(text, sizeof text, "%7.2f s (%6.2fx, statut %d)", run.seconds,
                  baseline.seconds > 0 ? run.seconds / baseline.seconds : 0.0, run.status);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--mo") {
            options.megabytes = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--work") {
            options.work = argv[i + 1];
        }
    }
    try {
        fs::remove_all(options.work);
        fs::create_directories(options.work);
        Bench bench(options);
        const fs::path caches = fs::absolute(options.work) / "caches";
        // A cache that kept the first publication, and a station that installed it through it.
        support::HttpsServer stale(
            caches / "ancien", support::HttpsServer::Options{.authority = bench.server().folder()});
        fs::copy(bench.server().www() / "dist", stale.www() / "dist", fs::copy_options::recursive);
        const fs::path frozen = bench.station("fige", stale.base_url());
        bench.run(frozen, {"installer", "--tout"});
        bench.publish("2.0", 11);

        support::CachingMirror healthy(caches / "sain", bench.server());
        support::SilentServer hung;
        support::HttpsServer crawling(
            caches / "lent", support::HttpsServer::Options{.rate_limit = "2k",
                                                           .authority = bench.server().folder()});
        fs::copy(bench.server().www() / "dist", crawling.www() / "dist",
                 fs::copy_options::recursive);

        struct Scenario {
            const char* name;
            std::string mirror;
            std::optional<fs::path> station; // one that exists already: it updates
            bool again = false;              // a second run, in a new process
        };
        const Scenario scenarios[] = {{"sain", healthy.base_url()},
                                      {"sans miroir", ""},
                                      {"ancien", stale.base_url()},
                                      {"figé", stale.base_url(), frozen},
                                      {"muet", hung.base_url(), std::nullopt, true},
                                      {"au ralenti", crawling.base_url(), std::nullopt, true}};
        say("miroir du studio qui échoue, suite de " + std::to_string(options.megabytes) +
            " Mo publiée en 2.0, un poste neuf par cas (rapports au miroir sain)");
        std::map<std::string, Run> baseline;
        for (const Scenario& scenario : scenarios) {
            const fs::path mac = scenario.station ? *scenario.station
                                                  : bench.station(scenario.name, scenario.mirror);
            const std::string command = scenario.station ? "mettre-a-jour" : "installer";
            const Run trial = bench.run(mac, {command, "--tout", "--essai"});
            const Run install = bench.run(mac, {command, "--tout"});
            if (baseline.empty()) {
                baseline["essai"] = trial;
                baseline["installer"] = install;
            }
            std::string line = std::string("  ") + scenario.name;
            // Padded by characters, not bytes.
            const auto characters = [](const std::string& text) {
                return std::count_if(text.begin(), text.end(), [](char c) {
                    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                });
            };
            while (characters(line) < 14) {
                line += ' ';
            }
            line += "--essai " + figure(trial, baseline["essai"]) + "   " + command + " --tout " +
                    figure(install, baseline["installer"]) + " → " + Bench::installed_version(mac);
            if (scenario.again) {
                const Run again = bench.run(
                    mac, {"installer", "Montage", "Etalonnage", "Sous-titres", "--reinstaller"});
                line += "   la fois suivante " + figure(again, baseline["installer"]);
            }
            say(line);
        }
    } catch (const std::exception& failure) {
        say(std::string("mirror_faults_bench : ") + failure.what());
    }
    return 0;
}
