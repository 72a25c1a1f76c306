#include "base/text.h"
#include "support/noise.h"
#include "support/poste_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>

namespace morvane {
namespace {

class ScreenReaderTest : public testing::PosteFixture {};

// The seconds a finding line says ("bar after 0.4 s: …"); a large number when it has none.
double seconds_in(const std::string& line) {
    static const std::regex after(R"(after ([0-9.]+) s)");
    std::smatch found;
    return std::regex_search(line, found, after) ? std::stod(found[1]) : 1e9;
}

std::string line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines) {
        if (line.starts_with(start)) {
            return line;
        }
    }
    return "";
}

// The real window under a virtual display, on a private session and accessibility bus, read by
// libatspi's client as Orca reads it: one panel per card in order with its buttons; a press on
// "Installer" starts the download, whose bar and "Annuler" (with the focus) come within two
// seconds; a search typed at the keyboard shrinks the list; the arrows move the focus.
TEST_F(ScreenReaderTest, AScreenReaderReadsTheCardsPressesInstallAndFollowsTheKeyboard) {
    const fs::path slow_bundle = make_app("Lent", "com.quelbrin.lent", "1.0", suite());
    testing::write_text(slow_bundle / "Contents/Resources/bruit.bin", testing::noise(3u << 20, 7));
    make_app("Petit", "com.quelbrin.petit", "1.0", suite());
    publish();
    testing::HttpsServer slow(root() / "lent", "300k");
    fs::copy(server.www() / "dist", slow.www() / "dist", fs::copy_options::recursive);
    ::setenv("MORVANE_TEST_SERVER", (slow.base_url() + "/dist").c_str(), 1);

    const fs::path settings = home() / "Library/Application Support/Morvane Launcher";
    testing::write_text(settings / "source.txt", "en-ligne");
    testing::write_text(settings / "install.txt", (home() / "Applications/Morvane Tools").native());
    const fs::path work = root() / "lecteur";
    fs::create_directories(work / "rt");
    fs::permissions(work / "rt", fs::perms::owner_all);
    const std::string script = R"sh(
        export XDG_RUNTIME_DIR="$2/rt"
        timeout 150 xvfb-run -a -s "-screen 0 1240x820x24" dbus-run-session -- sh -c '
            "$1" > "$2/fenetre.log" 2>&1 &
            pid=$!
            window=$(timeout 60 xdotool search --sync --name "^Morvane Launcher( |\$)" | head -n 1)
            /usr/bin/python3 "$3" "$4" "$window" > "$2/lecteur.txt" 2> "$2/lecteur.err"
            kill $pid
        ' reader "$1" "$2" "$3" "$4"
    )sh";
    const Result<ToolOutput> ran =
        run_tool({"/bin/sh",
                  {"-c", script, "reader", MORVANE_LAUNCHER_TEST_PROGRAM, work.native(),
                   MORVANE_SCREEN_READER_SCRIPT, "com.quelbrin.lent"}});
    ASSERT_TRUE(ran.ok()) << ran.error();
    const std::string said = testing::read_text(work / "lecteur.txt");
    const std::string why = said + testing::read_text(work / "lecteur.err");
    std::printf("What the screen reader read:\n%s", said.c_str());
    std::vector<std::string> lines;
    for (const std::string_view line : split_text(said, "\n")) {
        lines.emplace_back(line);
    }

    EXPECT_EQ(line_starting(lines, "application:"), "application: Morvane Launcher") << why;
    EXPECT_EQ(line_starting(lines, "frame:"), "frame: [frame] Morvane Launcher") << why;
    std::vector<std::string> panels;
    for (const std::string& line : lines) {
        if (line.starts_with("panel: ")) {
            panels.push_back(line);
        }
    }
    ASSERT_EQ(panels.size(), 2u) << why;
    EXPECT_TRUE(panels[0].starts_with("panel: Lent |")) << panels[0];
    EXPECT_TRUE(panels[0].ends_with("| 1.0 · non installée | Installer")) << panels[0];
    EXPECT_TRUE(panels[1].starts_with("panel: Petit |")) << panels[1];

    EXPECT_TRUE(line_starting(lines, "extents:").ends_with("inside its card: True")) << why;
    EXPECT_EQ(line_starting(lines, "press:"), "press: click True") << why;
    const std::string bar = line_starting(lines, "bar after");
    EXPECT_LE(seconds_in(bar), 2.0) << why;
    const std::string focus = line_starting(lines, "focus after");
    EXPECT_TRUE(focus.ends_with(": Annuler##com.quelbrin.lent")) << why;
    EXPECT_LE(seconds_in(focus), 2.0) << why;

    EXPECT_EQ(line_starting(lines, "search:"), "search: Petit") << why;
    const std::string arrows = line_starting(lines, "arrows:");
    EXPECT_FALSE(arrows.empty()) << why;
    EXPECT_EQ(arrows.find("None"), std::string::npos) << arrows;
}

} // namespace
} // namespace morvane
