// What giving the run's road to another account costs the superuser's run, against the same work
// done in one process. A report, not a test: it always exits 0. It must
// run as the superuser (the agent's run changes account); otherwise it says so.
//
// The distribution server is nginx over HTTPS on the loopback interface, with one app of many
// small files. Each side is a station of its own (a system folder and a home) running the
// tests' build of the station tool:
//
//   un processus    the superuser's run as it was before the split (the tests' seam
//                   MORVANE_TEST_ONE_PROCESS: curl as root, contents decompressed in the tool):
//                   the baseline;
//   deux comptes    the superuser's run: its privileged front, and the whole tool run as
//                   "nobody", which talks to the server, decompresses every object in its own
//                   worker, and has the front check and place each copy.
//
// Each side installs the app (the archive), then updates it to a version where half the files
// changed (one object each, through the file list). Each figure is the best of `--fois` runs
// and its ratio to the baseline's run of the same command.
//
// Usage: split_bench [--fichiers N] [--fois N] [--work DIR]
//   --fichiers N   the app's files (default 400, of 16 KiB each)
//   --fois N       runs of each (default 3)
//   --work DIR     where the server and the stations live (default build/split-bench)

#include "bench_support.h"
#include "catalogue/bundle.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"
#include "support/isolated_test.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace morvane;
namespace support = morvane::testing;

namespace {

struct Options {
    int files = 400;
    int runs = 3;
    fs::path work = "build/split-bench";
};

class Bench {
  public:
    explicit Bench(const Options& options)
        : options_(options), root_(fs::absolute(options.work)), server_(root_ / "serveur") {
        // The transfer account reaches the server's authority below the bench's folder, and the
        // stations' system folders it reads, as it reads a Mac's.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        const Result<ToolOutput> key =
            run_tool({MORVANE_PUBLIER_PROGRAM, {"cle", "--sortie", (root_ / "cle.pem").native()}});
        if (!key || !key->exit_ok) {
            throw std::runtime_error("no publisher's key");
        }
        public_key_ = key->stdout_bytes;
    }

    // A server that has published nothing yet.
    void start_over() { fs::remove_all(server_.www() / "dist"); }

    // The app in `version`: its files drawn from `seed`, but the first `kept` from the seed 1.
    void publish(const std::string& version, std::uint64_t seed, int kept) {
        const fs::path suite = root_ / "Morvane Tools";
        fs::remove_all(suite);
        const fs::path app = support::make_fake_bundle(
            suite, "Rushes.app",
            {.bundle_id = "com.quelbrin.rushes", .short_version = version, .executable = "Rushes"});
        for (int i = 0; i < options_.files; ++i) {
            support::write_text(app / "Contents/Resources" / ("plan" + std::to_string(i) + ".bin"),
                                noise(16 * 1024, (i < kept ? 1 : seed) * 100000 + i));
        }
        const Result<ToolOutput> published =
            run_tool({MORVANE_PUBLIER_PROGRAM,
                      {"publier", "--source", suite.native(), "--cle", (root_ / "cle.pem").native(),
                       "--sortie", (server_.www() / "dist").native()}});
        if (!published || !published->exit_ok) {
            throw std::runtime_error("not published");
        }
    }

    fs::path station(const std::string& name) {
        const fs::path mac = root_ / "postes" / name;
        fs::remove_all(mac);
        fs::create_directories(mac / "home");
        support::write_text(mac / "system/Library/Application Support/Morvane Launcher/gere.json",
                            nlohmann::json{{"source", "en-ligne"}}.dump());
        return mac;
    }

    double run(const fs::path& mac, bool one_process, const std::vector<std::string>& args) {
        ::setenv("MORVANE_TEST_SYSTEM_ROOT", (mac / "system").c_str(), 1);
        ::setenv("HOME", (mac / "home").c_str(), 1);
        ::setenv("MORVANE_TEST_SERVER", (server_.base_url() + "/dist").c_str(), 1);
        ::setenv("MORVANE_TEST_PUBLISHER_KEY", public_key_.c_str(), 1);
        if (one_process) {
            ::setenv("MORVANE_TEST_ONE_PROCESS", "1", 1);
        } else {
            ::unsetenv("MORVANE_TEST_ONE_PROCESS");
        }
        const auto start = std::chrono::steady_clock::now();
        const Result<ToolOutput> done = run_tool({MORVANE_POSTE_TEST_PROGRAM, args});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!done || !done->exit_ok) {
            throw std::runtime_error("the tool failed: " + (done ? done->stderr_bytes : ""));
        }
        return seconds;
    }

    static std::string installed_version(const fs::path& mac) {
        const std::optional<BundleInfo> info =
            read_bundle_info(mac / "system/Applications/Morvane Tools/Rushes.app");
        return info ? info->version : "rien";
    }

  private:
    Options options_;
    fs::path root_;
    support::HttpsServer server_;
    std::string public_key_;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--fichiers") {
            options.files = std::max(2, std::atoi(argv[i + 1]));
        } else if (flag == "--fois") {
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--work") {
            options.work = argv[i + 1];
        }
    }
    if (::geteuid() != 0) {
        say("split_bench : à lancer en superutilisateur (le compte des transferts en dépend)");
        return 0;
    }
    try {
        fs::remove_all(options.work);
        fs::create_directories(options.work);
        Bench bench(options);
        say("la route du poste à un autre compte, une app de " + std::to_string(options.files) +
            " fichiers de 16 Kio (la moitié changée en 2.0), le meilleur de " +
            std::to_string(options.runs) + " (rapports au processus unique)");
        double best[2][2] = {{1e9, 1e9}, {1e9, 1e9}}; // [side][install, update]
        for (int round = 0; round < options.runs; ++round) {
            bench.start_over();
            bench.publish("1.0", 1, options.files);
            const fs::path one = bench.station("un-processus");
            const fs::path two = bench.station("deux-comptes");
            best[0][0] = std::min(best[0][0], bench.run(one, true, {"installer", "--tout"}));
            best[1][0] = std::min(best[1][0], bench.run(two, false, {"installer", "--tout"}));
            bench.publish("2.0", 2, options.files / 2);
            best[0][1] = std::min(best[0][1], bench.run(one, true, {"mettre-a-jour", "--tout"}));
            best[1][1] = std::min(best[1][1], bench.run(two, false, {"mettre-a-jour", "--tout"}));
            if (Bench::installed_version(one) != "2.0" || Bench::installed_version(two) != "2.0") {
                throw std::runtime_error("an update did not land");
            }
        }
        const char* names[] = {"un processus", "deux comptes"};
        for (int side = 0; side < 2; ++side) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "  %-13s installer --tout %6.3f s (%5.2fx)   mettre-a-jour --tout %6.3f "
                          "s (%5.2fx)",
                          names[side], best[side][0], best[side][0] / best[0][0], best[side][1],
                          best[side][1] / best[0][1]);
            say(line);
        }
    } catch (const std::exception& failure) {
        say(std::string("split_bench : ") + failure.what());
    }
    return 0;
}
