#pragma once

#include "app/paths.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"
#include "support/isolated_test.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Built into the test sources that run the tools as programs (CMake gives their paths).
namespace morvane::testing {

// The station tool run as the separate program it is, against the tests' HTTPS server or a
// folder source, on a station of the test's own (its build with the tests' seams: the system
// folders, the server and its key come from the environment).
class PosteFixture : public IsolatedTest {
  protected:
    PosteFixture() : server(root() / "https") {
        // The superuser's runs hand the network to another account, which must reach the
        // server's authority below the test's folder (as it reaches the system's).
        fs::permissions(root(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(trash_dir(RunScope::user()));
        const Result<ToolOutput> made =
            run_tool({MORVANE_PUBLIER_PROGRAM, {"cle", "--sortie", (root() / "cle.pem").native()}});
        EXPECT_TRUE(made && made->exit_ok);
        public_key = made ? made->stdout_bytes : "";
        ::setenv("MORVANE_TEST_SYSTEM_ROOT", system().c_str(), 1);
        ::setenv("MORVANE_TEST_SERVER", (server.base_url() + "/dist").c_str(), 1);
        ::setenv("MORVANE_TEST_PUBLISHER_KEY", public_key.c_str(), 1);
    }
    ~PosteFixture() override {
        for (const char* name :
             {"MORVANE_TEST_SYSTEM_ROOT", "MORVANE_TEST_SERVER", "MORVANE_TEST_PUBLISHER_KEY",
              "MORVANE_TEST_USER_RUN", "MORVANE_TEST_USER_HOME"}) {
            ::unsetenv(name);
        }
    }

    fs::path suite() const { return root() / "Morvane Tools"; }

    fs::path make_app(const std::string& name, const std::string& id, const std::string& version,
                      const fs::path& folder) {
        return make_fake_bundle(folder, name + ".app",
                                {.bundle_id = id, .short_version = version, .executable = name});
    }

    void publish() {
        const Result<ToolOutput> run = run_tool(
            {MORVANE_PUBLIER_PROGRAM,
             {"publier", "--source", suite().native(), "--cle", (root() / "cle.pem").native(),
              "--sortie", (server.www() / "dist").native()}});
        ASSERT_TRUE(run && run->exit_ok) << (run ? run->stderr_bytes : run.error());
    }

    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };

    // Runs a build of the tool with these arguments; `display` false takes DISPLAY away,
    // `homeless` HOME.
    Run run(const char* program, const std::vector<std::string>& args, bool display = true,
            bool homeless = false) {
        const fs::path out = root() / "sortie", err = root() / "erreurs";
        std::vector<std::string> shell{
            "-c",
            std::string(display ? "" : "unset DISPLAY WAYLAND_DISPLAY; ") +
                (homeless ? "unset HOME; " : "") + "\"$0\" \"$@\" >'" + out.native() + "' 2>'" +
                err.native() + "'; echo $?",
            program};
        shell.insert(shell.end(), args.begin(), args.end());
        const Result<ToolOutput> output = run_tool({"/bin/sh", shell});
        if (!output) {
            return {};
        }
        Run done{std::stoi(output->stdout_bytes), read_text(out), read_text(err)};
        keep_in_transcript(program, args, done);
        return done;
    }
    // With MORVANE_TEST_TRANSCRIPT naming a file, each run is added to it as a terminal shows
    // it: what a closing note quotes of a black-box run.
    static void keep_in_transcript(const char* program, const std::vector<std::string>& args,
                                   const Run& done) {
        const char* transcript = std::getenv("MORVANE_TEST_TRANSCRIPT");
        if (!transcript || !*transcript) {
            return;
        }
        std::ofstream file(transcript, std::ios::app);
        file << "$ " << fs::path(program).filename().native();
        for (const std::string& arg : args) {
            file << ' ' << arg;
        }
        file << "   (statut " << done.status << ")\n" << done.err << done.out;
    }
    Run poste(const std::vector<std::string>& args) {
        return run(MORVANE_POSTE_TEST_PROGRAM, args);
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    HttpsServer server;
    std::string public_key;
};

} // namespace morvane::testing
