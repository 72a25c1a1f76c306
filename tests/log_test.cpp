#include "app/launcher_version.h"
#include "app/log.h"
#include "app/paths.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace morvane {
namespace {

class LogTest : public testing::IsolatedTest {};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(LogFormat, IsTimeInBracketsThenTheMessage) {
    EXPECT_EQ(format_log_line(1765889000, "installé : a → b"), "[1765889000] installé : a → b\n");
    EXPECT_EQ(format_log_line(0, "deux\nlignes"), "[0] deux\nlignes\n");
}

TEST_F(LogTest, FirstLineCreatesTheFolderAndAppendsWithTheCurrentTime) {
    const std::int64_t before = now_seconds();
    log_line(start_banner());
    log_line("installé : /Volumes/Clé/Outil.app → /Applications/Morvane Tools/Outil.app");
    const std::int64_t after = now_seconds();

    const auto lines = lines_of(testing::read_text(log_file_path()));
    ASSERT_EQ(lines.size(), 2u);
    const std::int64_t stamp = std::stoll(lines[0].substr(1));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(lines[0], "[" + std::to_string(stamp) + "] === Démarrage Morvane Launcher " +
                            std::string(launcher_version) + " ===");
    EXPECT_NE(lines[1].find("] installé : /Volumes/Clé/Outil.app → /Applications"),
              std::string::npos);
}

TEST_F(LogTest, UnwritableFileOnlyLosesTheLine) {
    struct Case {
        const char* what;
        std::function<void()> block;
    };
    const Case cases[] = {
        {"a folder where the file should be",
         [] { fs::create_directories(log_file_path() / "dedans"); }},
        {"a file where the Logs folder should be",
         [] { testing::write_text(log_file_path().parent_path(), "pas un dossier"); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(home() / "Library");
        c.block();
        const std::vector<std::string> before = testing::tree_of(home());

        ::testing::internal::CaptureStderr();
        const std::int64_t start = now_seconds();
        log_line("perdu → é");
        const std::int64_t end = now_seconds();
        const std::string echoed = ::testing::internal::GetCapturedStderr();

        // The line still reaches standard error, whole and alone; the disk is left as it was.
        const auto lines = lines_of(echoed);
        ASSERT_EQ(lines.size(), 1u) << c.what << ": " << echoed;
        const std::int64_t stamp = std::stoll(lines[0].substr(1));
        EXPECT_GE(stamp, start) << c.what;
        EXPECT_LE(stamp, end) << c.what;
        EXPECT_EQ(echoed, format_log_line(stamp, "perdu → é")) << c.what;
        EXPECT_EQ(testing::tree_of(home()), before) << c.what;
    }
    EXPECT_EQ(testing::read_text(log_file_path().parent_path()), "pas un dossier");
}

TEST_F(LogTest, ConcurrentLinesNeverInterleave) {
    constexpr int threads = 8, lines_each = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < lines_each; ++i) {
                log_line(std::string(2000, static_cast<char>('a' + t)) + std::to_string(i));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const auto lines = lines_of(testing::read_text(log_file_path()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * lines_each));
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        const std::size_t body = line.find("] ") + 2;
        const char letter = line[body];
        EXPECT_EQ(line.substr(body, 2000), std::string(2000, letter));
        seen.insert(line.substr(body));
    }
    EXPECT_EQ(seen.size(), lines.size());
}

} // namespace
} // namespace morvane
