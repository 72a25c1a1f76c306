// What the schedule's follow-up ("mettre-a-jour --differees", every five minutes) costs a
// station, against `true`. A report, not a test: it always exits 0.
//
// Each figure is the mean of many runs of the station tool (the tests' build, on a station of
// the bench's own: a system folder and a home), and its ratio to the mean run of /bin/true
// measured in the same run:
//
//   idle        nothing waits: the record is read, and the tool returns;
//   waiting     one update waits for its app, which is open: the station's installed apps and
//               the running programs are looked at, and nothing is done.
//
// Usage: followup_bench [--fois N] [--work DIR]
//   --fois N     runs of each (default 50)
//   --work DIR   where the station lives (default build/followup-bench)

#include "install/requests.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/running_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace morvane;
namespace support = morvane::testing;

namespace {

double mean_seconds(const ToolCommand& command, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        const Result<ToolOutput> ran = run_tool(command);
        if (!ran) {
            std::fprintf(stderr, "%s : %s\n", command.program.c_str(), ran.error().c_str());
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 50;
    fs::path work = "build/followup-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--fois") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--work") == 0) {
            work = argv[i + 1];
        }
    }
    fs::remove_all(work);
    const fs::path system = fs::absolute(work / "system");
    const fs::path home = fs::absolute(work / "home");
    fs::create_directories(system);
    fs::create_directories(home / ".Trash");
    ::setenv("MORVANE_TEST_SYSTEM_ROOT", system.c_str(), 1);
    ::setenv("MORVANE_TEST_USER_RUN", "1", 1);
    ::setenv("HOME", home.c_str(), 1);
    const ToolCommand follow_up{MORVANE_POSTE_TEST_PROGRAM,
                                {"mettre-a-jour", "--differees", "--silencieux"}};
    const ToolCommand baseline{"/bin/true", {}};

    const double truth = mean_seconds(baseline, runs);
    const double idle = mean_seconds(follow_up, runs);

    // One update waiting for an open app.
    const std::string executable = "AttenteBanc";
    const fs::path installed = support::make_fake_bundle(
        system / "Applications/Morvane Tools", "Outil.app",
        {.bundle_id = "com.quelbrin.banc", .short_version = "1.0", .executable = executable});
    support::launch(installed, executable);
    const std::int64_t now = std::time(nullptr);
    record_pending(home / "Library/Caches/Morvane Launcher/etat.json",
                   {{"com.quelbrin.banc", PendingUpdate{"Outil", "2.0", now}}});
    const double waiting = mean_seconds(follow_up, runs);
    const Result<ToolOutput> last =
        run_tool({MORVANE_POSTE_TEST_PROGRAM, {"mettre-a-jour", "--differees", "--json"}});
    support::kill_all(executable);
    const bool still_waits =
        !read_outcome_record(home / "Library/Caches/Morvane Launcher/etat.json").pending.empty();

    std::printf("le suivi des mises à jour différées, %d lancements de chaque (moyenne)\n", runs);
    std::printf("  true                 %7.2f ms (  1.00x)\n", truth * 1000);
    std::printf("  rien en attente      %7.2f ms (%6.2fx)\n", idle * 1000, idle / truth);
    std::printf(
        "  une app en attente   %7.2f ms (%6.2fx)%s\n", waiting * 1000, waiting / truth,
        still_waits && last && last->exit_ok ? "" : "  (l'app n'attendait plus : mesure faussée)");
    fs::remove_all(work);
    return 0;
}
