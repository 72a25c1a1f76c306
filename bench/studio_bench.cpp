// A studio's stations updating at once, with and without the studio's caching mirror. A report,
// not a test: it always exits 0.
//
// The distribution server is nginx over HTTPS on the loopback interface, reached through one
// shared link (a relay whose answers all share one rate, 2 500 ko/s unless told), as a studio's
// Macs share its line to the internet. The cache is nginx run with the shipped mirror
// configuration (deploy/nginx), on the studio's side of that link. Each station is a Mac of its
// own (a system folder and a home, its administrator's gere.json) updated by the station tool,
// run as the administrator's agent runs it; every station starts from the same copy, on which
// three apps were installed in their first version. The second version changes half of each
// app's bytes. Then, in one run:
//
//   1. one station alone updates, through the link: the time it takes and the bytes the server
//      sends are the baseline (the distinct bytes an update needs);
//   2. N stations (15 unless told) update at once without the mirror;
//   3. N stations update at once through the mirror, its cache empty at the start;
//   4. N stations update at once again through the mirror, now full: what serving them costs this
//      one machine (on which the N Macs share its cores and one disk: the first line says how
//      many cores), with the link all but idle, the floor under the third figure.
//
// For each: the bytes the server sent (its access log) against the baseline's, the time until
// every station is up to date against the baseline's, how many stations ended on the new
// version, and the peak resident memory of one station's tool (ru_maxrss from wait4).
//
// Usage: studio_bench [--stations N] [--mo MB] [--rate KO] [--work DIR]
//   --stations N  stations updating at once (default 15)
//   --mo MB       bytes the update changes, all apps together (default 30)
//   --rate KO     the shared link, in kilobytes a second (default 2500)
//   --work DIR    where the server, the stations and the cache live (default build/studio-bench);
//                 in /dev/shm, the stations' writes cost this one machine's disk nothing, as on a
//                 studio each Mac writes to its own

#include "base/system_folders.h"
#include "bench_support.h"
#include "catalogue/bundle.h"
#include "install/tool_runner.h"
#include "shared_link.h"
#include "support/caching_mirror.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"
#include "support/isolated_test.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace morvane;
namespace support = morvane::testing;

namespace {

struct Options {
    int stations = 15;
    int megabytes = 30;
    std::uint64_t rate_kilobytes = 2500;
    fs::path work = "build/studio-bench";
};

const char* const app_names[] = {"Montage", "Etalonnage", "Sous-titres"};
constexpr int files_per_app = 4; // the update changes two of them

// What one scenario measured.
struct Measure {
    double seconds = 0;
    std::uint64_t server_bytes = 0;
    int up_to_date = 0;
    int stations = 0;
    long peak_kib = 0;
};

class Studio {
  public:
    explicit Studio(const Options& options)
        : options_(options), root_(fs::absolute(options.work)), server_(root_ / "serveur"),
          link_(server_.port(), options.rate_kilobytes * 1000) {
        const Result<ToolOutput> key =
            run_tool({MORVANE_PUBLIER_PROGRAM, {"cle", "--sortie", (root_ / "cle.pem").native()}});
        if (!key || !key->exit_ok) {
            throw std::runtime_error("no publisher's key");
        }
        public_key_ = key->stdout_bytes;
        // For running a station by hand after a run.
        support::write_text(root_ / "cle.pub", public_key_);
    }

    // The suite in `version`: each app's files of noise, half of them changed from 1.0 to 2.0.
    void make_suite(const std::string& version) {
        fs::remove_all(suite());
        const std::size_t changed = static_cast<std::size_t>(options_.megabytes) << 20;
        const std::size_t each = changed / (std::size(app_names) * files_per_app / 2);
        unsigned app_number = 0;
        for (const char* name : app_names) {
            ++app_number;
            const fs::path app =
                support::make_fake_bundle(suite(), std::string(name) + ".app",
                                          {.bundle_id = std::string("com.quelbrin.") + name,
                                           .short_version = version,
                                           .executable = name});
            for (int file = 0; file < files_per_app; ++file) {
                const bool changes = file % 2 == 1;
                const unsigned seed = app_number * 100 + static_cast<unsigned>(file) * 2 +
                                      (changes && version != "1.0" ? 1 : 0);
                support::write_text(app / "Contents/Resources" / ("Media-" + std::to_string(file)),
                                    noise(each, seed * 7919));
            }
        }
        const Result<ToolOutput> published = run_tool(
            {MORVANE_PUBLIER_PROGRAM,
             {"publier", "--source", suite().native(), "--cle", (root_ / "cle.pem").native(),
              "--sortie", (server_.www() / "dist").native()}});
        if (!published || !published->exit_ok) {
            throw std::runtime_error("publishing failed: " +
                                     (published ? published->stderr_bytes : published.error()));
        }
    }

    // The station every scenario starts from: the suite's first version installed.
    void make_template() {
        const fs::path mac = root_ / "modele";
        fs::create_directories(mac / "home");
        write_managed(mac, R"({"source": "en-ligne"})");
        const pid_t child =
            start_station(mac, server_.base_url() + "/dist", {"installer", "--tout"});
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !up_to_date(mac, "1.0")) {
            throw std::runtime_error("the first version did not install: " +
                                     support::read_text(mac / "erreurs.txt"));
        }
    }

    enum class Mirror { None, Empty, Full };

    // `count` stations copied from the template update at once, through the mirror or not (an
    // empty one is made afresh; a full one is the one the last run left).
    Measure update(const std::string& name, int count, Mirror mirror) {
        const fs::path scenario = root_ / name;
        fs::remove_all(scenario);
        std::vector<fs::path> macs;
        for (int i = 1; i <= count; ++i) {
            const fs::path mac = scenario / ("poste-" + std::to_string(i));
            fs::create_directories(mac);
            fs::copy(root_ / "modele", mac,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            macs.push_back(mac);
        }
        std::string managed = R"({"source": "en-ligne"})";
        if (mirror == Mirror::Empty) {
            mirror_.reset();
            mirror_.emplace(scenario / "miroir", server_, link_.port());
        }
        if (mirror != Mirror::None) {
            managed = R"({"source": "en-ligne", "miroir": ")" + mirror_->base_url() + R"(/dist"})";
        }
        for (const fs::path& mac : macs) {
            write_managed(mac, managed);
        }
        const std::string server_url =
            "https://127.0.0.1:" + std::to_string(link_.port()) + "/dist";

        const std::size_t served_before = server_.served().size();
        const auto started = std::chrono::steady_clock::now();
        std::map<pid_t, fs::path> running;
        for (const fs::path& mac : macs) {
            running.emplace(start_station(mac, server_url, {"mettre-a-jour", "--tout"}), mac);
        }
        Measure measure;
        measure.stations = count;
        while (!running.empty()) {
            int status = 0;
            rusage usage{};
            const pid_t ended = ::wait4(-1, &status, 0, &usage);
            if (ended < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            const auto station = running.find(ended);
            if (station == running.end()) {
                continue;
            }
            measure.peak_kib = std::max(measure.peak_kib, usage.ru_maxrss);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                up_to_date(station->second, "2.0")) {
                ++measure.up_to_date;
            } else {
                say("  " + station->second.filename().native() + " : " +
                    support::read_text(station->second / "erreurs.txt"));
            }
            running.erase(station);
        }
        measure.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const auto served = server_.served();
        for (std::size_t i = served_before; i < served.size(); ++i) {
            measure.server_bytes += served[i].body_bytes;
        }
        // The stations are measured; their copies would only fill the disk (or the memory, for a
        // work folder in /dev/shm).
        for (const fs::path& mac : macs) {
            fs::remove_all(mac / "system");
        }
        return measure;
    }

  private:
    fs::path suite() const { return root_ / "Morvane Tools"; }

    static void write_managed(const fs::path& mac, const std::string& text) {
        set_system_root(mac / "system");
        const fs::path file = system_settings_dir() / "gere.json";
        fs::create_directories(file.parent_path());
        support::write_text(file, text);
    }

    static bool up_to_date(const fs::path& mac, const std::string& version) {
        for (const char* name : app_names) {
            const std::optional<BundleInfo> info = read_bundle_info(
                mac / "system/Applications/Morvane Tools" / (std::string(name) + ".app"));
            if (!info || info->version != version) {
                return false;
            }
        }
        return true;
    }

    // The station tool on `mac`, its output in the station's folder.
    pid_t start_station(const fs::path& mac, const std::string& server_url,
                        const std::vector<std::string>& args) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable = *entry;
            if (!variable.starts_with("HOME=") && !variable.starts_with("MORVANE_TEST_")) {
                environment.emplace_back(variable);
            }
        }
        environment.push_back("HOME=" + (mac / "home").native());
        environment.push_back("MORVANE_TEST_SYSTEM_ROOT=" + (mac / "system").native());
        environment.push_back("MORVANE_TEST_SERVER=" + server_url);
        environment.push_back("MORVANE_TEST_PUBLISHER_KEY=" + public_key_);
        std::vector<std::string> argv{MORVANE_POSTE_TEST_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argv_c, env_c;
        for (std::string& arg : argv) {
            argv_c.push_back(arg.data());
        }
        argv_c.push_back(nullptr);
        for (std::string& variable : environment) {
            env_c.push_back(variable.data());
        }
        env_c.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (mac / "sortie.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (mac / "erreurs.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t child = -1;
        const int failed =
            ::posix_spawn(&child, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            throw std::runtime_error("the station tool cannot start");
        }
        return child;
    }

    const Options& options_;
    fs::path root_;
    support::HttpsServer server_;
    SharedLink link_;
    std::optional<support::CachingMirror> mirror_;
    std::string public_key_;
};

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Mo", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string ratio(double value, double baseline) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f×", baseline > 0 ? value / baseline : 0.0);
    return text;
}

// `text` padded with spaces to `columns` characters (printf's widths count bytes, and the
// labels are French).
std::string padded(const std::string& text, std::size_t columns) {
    const std::size_t characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
    return text + std::string(columns > characters ? columns - characters : 0, ' ');
}

void report(const std::string& what, const Measure& m, const Measure& alone) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "%s %2d/%-2d à jour  %7.1f s (%s)  serveur %s (%s)  pic d'un poste %ld Kio",
        padded(what, 30).c_str(), m.up_to_date, m.stations, m.seconds,
        ratio(m.seconds, alone.seconds).c_str(), megabytes(m.server_bytes).c_str(),
        ratio(static_cast<double>(m.server_bytes), static_cast<double>(alone.server_bytes)).c_str(),
        m.peak_kib);
    say(line);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--stations") {
            options.stations = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--mo") {
            options.megabytes = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--rate") {
            options.rate_kilobytes = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--work") {
            options.work = value;
        }
    }
    // Every station's connections cross the relay, two sockets each.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    try {
        fs::remove_all(options.work);
        fs::create_directories(options.work);
        Studio studio(options);
        say("Suite : 3 apps, la mise à jour change " + std::to_string(options.megabytes) +
            " Mo ; lien partagé à " + std::to_string(options.rate_kilobytes) + " ko/s ; " +
            std::to_string(options.stations) + " postes ; " +
            std::to_string(std::thread::hardware_concurrency()) + " cœurs sur cette machine.");
        studio.make_suite("1.0");
        studio.make_template();
        studio.make_suite("2.0");
        using Mirror = Studio::Mirror;
        const Measure alone = studio.update("seul", 1, Mirror::None);
        report("un poste seul", alone, alone);
        const Measure without = studio.update("sans-miroir", options.stations, Mirror::None);
        report(std::to_string(options.stations) + " postes sans miroir", without, alone);
        const Measure with = studio.update("avec-miroir", options.stations, Mirror::Empty);
        report(std::to_string(options.stations) + " postes par le miroir", with, alone);
        const Measure full = studio.update("miroir-plein", options.stations, Mirror::Full);
        report(std::to_string(options.stations) + " postes, miroir déjà plein", full, alone);
    } catch (const std::exception& error) {
        say(std::string("studio_bench: ") + error.what());
    }
    return 0;
}
