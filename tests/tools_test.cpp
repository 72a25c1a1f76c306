/*
 * Pins down the exact program and arguments that the tools functions build for each system
 * command, then how text crosses into AppleScript and back from the folder chooser. The table
 * cases only compare ToolCommand values and start nothing, so they need none of the real programs.
 * The relaunch command is the exception: its script is judged by running it, with a recording
 * script in place of /usr/bin/open.
 */
#include "install/tools.h"
#include "support/eventually.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace morvane {
namespace {

using testing::IsolatedTest;

// The built command beside the program and arguments it must equal, kept apart so that a mismatch
// names which of the two differs.
struct Row {
    ToolCommand command;
    std::string program;
    std::vector<std::string> args;
};

TEST(ToolTable, BuildsEachInvocationExactly) {
    const std::string lsregister =
        "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
        "Support/lsregister";
    // Some rows differ in one detail on purpose. as_user keeps the wrapped command whole, program
    // first, after "--", and "#501" is sudo's form for a numeric uid. choose_folder turns double
    // quotes into single ones. An https download may be redirected to https only, an http one to
    // either, and the third argument replaces the default 900 of --max-time.
    const Row rows[] = {
        {tools::copy_bundle("/s/A.app", "/d/.A.app.morvane"),
         "/usr/bin/ditto",
         {"/s/A.app", "/d/.A.app.morvane"}},
        {tools::unzip_archive("/w/app.zip", "/w/app"),
         "/usr/bin/ditto",
         {"-x", "-k", "/w/app.zip", "/w/app"}},
        {tools::clear_quarantine("/d/A.app"),
         "/usr/bin/xattr",
         {"-dr", "com.apple.quarantine", "/d/A.app"}},
        {tools::register_bundle("/d/A.app"), lsregister, {"-f", "/d/A.app"}},
        {tools::ask_app_to_quit("com.quelbrin.outil"),
         "/usr/bin/osascript",
         {"-e", "tell application id \"com.quelbrin.outil\" to quit"}},
        {tools::as_user(501, tools::ask_app_to_quit("com.quelbrin.outil")),
         "/bin/launchctl",
         {"asuser", "501", "/usr/bin/sudo", "-u", "#501", "--", "/usr/bin/osascript", "-e",
          "tell application id \"com.quelbrin.outil\" to quit"}},
        {tools::finder_delete("/d/A.app"),
         "/usr/bin/osascript",
         {"-e", "tell application \"Finder\" to delete (POSIX file \"/d/A.app\" as alias)"}},
        {tools::choose_folder("Dossier \"Morvane\""),
         "osascript",
         {"-e", "POSIX path of (choose folder with prompt \"Dossier 'Morvane'\")"}},
        {tools::open_app("/d/A.app"), "/usr/bin/open", {"/d/A.app"}},
        {tools::reveal_in_finder("/d/A.app"), "/usr/bin/open", {"-R", "/d/A.app"}},
        {tools::download("/c/x.part", "https://h/x"),
         "/usr/bin/curl",
         {"-q",
          "-sS",
          "-L",
          "--proto",
          "=http,https",
          "--proto-redir",
          "=https",
          "--connect-timeout",
          "30",
          "--speed-limit",
          "1024",
          "--speed-time",
          "60",
          "--max-time",
          "900",
          "--retry",
          "2",
          "-w",
          "%{http_code}",
          "-o",
          "/c/x.part",
          "https://h/x"}},
        {tools::download("/c/x.part", "http://h/x", 32768),
         "/usr/bin/curl",
         {"-q",
          "-sS",
          "-L",
          "--proto",
          "=http,https",
          "--proto-redir",
          "=http,https",
          "--connect-timeout",
          "30",
          "--speed-limit",
          "1024",
          "--speed-time",
          "60",
          "--max-time",
          "32768",
          "--retry",
          "2",
          "-w",
          "%{http_code}",
          "-o",
          "/c/x.part",
          "http://h/x"}},
        {tools::convert_icon_to_png("/r/i.icns", "/c/i.png"),
         "/usr/bin/sips",
         {"-s", "format", "png", "-Z", "128", "/r/i.icns", "--out", "/c/i.png"}},
        {tools::read_appearance(), "/usr/bin/defaults", {"read", "-g", "AppleInterfaceStyle"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.command.program, row.program);
        EXPECT_EQ(row.command.args, row.args) << row.program;
    }
    // The script text in args[1] is not compared here. After -c, args[2] becomes $0 and args[3]
    // becomes $1, so the path reaches the script as a parameter and is not pasted into its text.
    const ToolCommand relaunch = tools::relaunch_after_delay("/d/Morvane Launcher.app");
    EXPECT_EQ(relaunch.program, "/bin/sh");
    ASSERT_EQ(relaunch.args.size(), 4u);
    EXPECT_EQ(relaunch.args[0], "-c");
    EXPECT_EQ(relaunch.args[3], "/d/Morvane Launcher.app");
}

TEST(ToolTable, AppleScriptStringsEscapeQuotesAndBackslashesOnly) {
    EXPECT_EQ(tools::applescript_string("plain"), "\"plain\"");
    // The dollar sign and the backquote have no special meaning in an AppleScript string, so
    // escaping them would change the text.
    EXPECT_EQ(tools::applescript_string("a\"b\\c$`d"), "\"a\\\"b\\\\c$`d\"");
    // The path tries to close the string and add a command of its own; with its quotes escaped it
    // stays one string, a strange file name.
    EXPECT_EQ(tools::finder_delete("/x/\" & do shell script \"id").args[1],
              "tell application \"Finder\" to delete (POSIX file \"/x/\\\" & do shell script "
              "\\\"id\" as alias)");
}

TEST(ToolTable, ChooserAnswerIsTrimmedOrCancelled) {
    struct Case {
        bool exit_ok;
        std::string out;
        std::optional<fs::path> folder;
    };
    // Trailing slashes go, but a path made of slashes alone stays "/" and does not become empty.
    // In the second case a final backslash goes as well. Blank output is no choice, and a failed
    // exit is a cancel even when a path was printed.
    const Case cases[] = {
        {true, "/Volumes/NEXIS/Morvane Tools/\n", fs::path("/Volumes/NEXIS/Morvane Tools")},
        {true, "/Users/moi/Dossier//\\\n", fs::path("/Users/moi/Dossier")},
        {true, "/\n", fs::path("/")},
        {true, "///", fs::path("/")},
        {true, "  \n", std::nullopt},
        {false, "/Users/moi\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tools::chosen_folder({c.exit_ok, c.out, ""}), c.folder) << c.out;
    }
}

class ToolTableRunTest : public IsolatedTest {};

TEST_F(ToolTableRunTest, RelaunchPassesThePathAsData) {
    const fs::path record = root() / "opened";
    testing::write_recording_tool(root() / "fake-open", record);
    set_tool_override("/usr/bin/open", root() / "fake-open");
    // Quotes, a command substitution and backquotes in one name: pasted into the script, it would
    // create pwned or pwned2, or split into several arguments.
    const fs::path bundle = root() / "A \"$(touch pwned)\" `touch pwned2`.app";
    start_tool(tools::relaunch_after_delay(bundle));
    // start_tool returns at once and the script waits before it opens the bundle, so the record
    // has to be polled for.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(testing::recorded_arguments(record),
              (std::vector<std::string>{"-n", bundle.native()}));
    // The substitutions use relative names, so had a shell run them, the files would be expected
    // in the current folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

} // namespace
} // namespace morvane
