/*
 * Pins down the text of log lines and what happens when they are written. The format tests set the
 * time zone to UTC and compare whole strings, while the fixture tests call log_line and read back
 * the log file, captured standard error, or both kinds of trace on disk. The time zone and the log
 * actor belong to the whole process and outlast a call, so a test that sets an actor has to clear
 * it.
 */
#include "app/launcher_version.h"
#include "app/log.h"
#include "app/paths.h"
#include "base/local_time.h"
#include "base/users.h"
#include "support/isolated_test.h"
#include "support/running_app.h"

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace morvane {
namespace {

class LogTest : public testing::IsolatedTest {};

// A final newline adds no empty element, and empty text gives no lines at all, so the size is the
// number of lines written.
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

// The time as ISO 8601 writes it, local with its offset; then who acted, once a program says so.
TEST(LogFormat, IsLocalTimeInBracketsThenWhoActedThenTheMessage) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(format_log_line(1765889000, "installé : a → b"),
              "[2025-12-16T12:43:20+00:00] installé : a → b\n");
    set_log_actor("morvane-poste");
    // The name comes from the effective user, the one whose rights the process acts with.
    const std::string who = "morvane-poste (" + user_name(::geteuid()) + ") : ";
    EXPECT_EQ(format_log_line(1765889000, "x"), "[2025-12-16T12:43:20+00:00] " + who + "x\n");
    // An empty actor takes the prefix away again; left set, it would appear in the lines other
    // tests compare whole.
    set_log_actor("");
    // Offsets are in seconds. The second row lies before 1970, where rounding towards zero would
    // give the wrong day. The third is 05:00 on 29 February 2000 in UTC; taking off 5 h 30 gives
    // 23:30 on the 28th, so the date must move with the offset.
    const struct {
        std::int64_t unix_seconds, offset;
        const char* written;
    } times[] = {
        {1765889000, 3600, "2025-12-16T13:43:20+01:00"},
        {-1, 0, "1969-12-31T23:59:59+00:00"},
        {951782400 + 5 * 3600, -(5 * 3600 + 1800), "2000-02-28T23:30:00-05:30"},
    };
    for (const auto& time : times) {
        char text[32];
        // The call fills the buffer and returns the length, 25 characters for these times, and the
        // string is built from that length rather than from a terminator.
        EXPECT_EQ(std::string(text, write_iso_time(text, time.unix_seconds, time.offset)),
                  time.written);
    }
}

// A line is one event, whatever a name from outside holds: line breaks, the terminal's escape
// sequences and bytes that are not UTF-8 are written as escapes.
TEST(LogFormat, ControlCharactersOfNamesAreEscaped) {
    // Bytes c2 9b are valid UTF-8 for the control character U+009B, so it is escaped by code
    // point, while the lone ff is not UTF-8 and is escaped as a byte. Accents, arrows and
    // quotation marks pass unchanged.
    const struct {
        std::string message;
        std::string written;
    } cases[] = {
        {"installé : x\nt4evil::0:0:pwned::\ny.app", "installé : x\\nt4evil::0:0:pwned::\\ny.app"},
        {"a\r\tb", "a\\r\\tb"},
        {"Outil\x1b[2K\rfaux : à jour", "Outil\\x1b[2K\\rfaux : à jour"},
        {"c1 \xc2\x9b et del \x7f", "c1 \\u009b et del \\x7f"},
        {"octet \xff seul", "octet \\xff seul"},
        {"Débit → « ok » …", "Débit → « ok » …"},
    };
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_line(7, c.message), "[1970-01-01T00:00:07+00:00] " + c.written + "\n")
            << c.written;
    }
}

TEST_F(LogTest, FirstLineCreatesTheFolderAndAppendsWithTheCurrentTime) {
    // Taken on both sides of the writes because the clock may reach the next second in between;
    // either time is then accepted.
    const std::int64_t before = now_seconds();
    log_line(start_banner());
    log_line("installé : /Volumes/Clé/Outil.app → /Applications/Morvane Tools/Outil.app");
    const std::int64_t after = now_seconds();

    const auto lines = lines_of(testing::read_text(log_file_path(RunScope::user())));
    ASSERT_EQ(lines.size(), 2u);
    // Skips the opening bracket and stops before the closing one: with that bracket at index 26,
    // 25 characters are taken.
    const std::string time = lines[0].substr(1, lines[0].find(']') - 1);
    EXPECT_TRUE(time == iso_local_time(before) || time == iso_local_time(after)) << time;
    EXPECT_EQ(lines[0], "[" + time + "] === Démarrage Morvane Launcher " +
                            std::string(launcher_version) + " ===");
    // The second line may carry a later second than the first, so it is matched from its closing
    // bracket on.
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
         [] { fs::create_directories(log_file_path(RunScope::user()) / "dedans"); }},
        {"a file where the Logs folder should be",
         [] {
             testing::write_text(log_file_path(RunScope::user()).parent_path(), "pas un dossier");
         }},
    };
    for (const Case& c : cases) {
        // Clears what the previous case planted, so each one starts without a log folder.
        fs::remove_all(home() / "Library");
        c.block();
        // Taken after the obstacle is in place, so the comparison below sees only what log_line
        // itself adds or removes.
        const std::vector<std::string> before = testing::tree_of(home());

        ::testing::internal::CaptureStderr();
        const std::int64_t start = now_seconds();
        log_line("perdu → é");
        const std::int64_t end = now_seconds();
        const std::string echoed = ::testing::internal::GetCapturedStderr();

        // The line still reaches standard error, whole and alone; the disk is left as it was.
        const auto lines = lines_of(echoed);
        // Stops here on failure, since a second line, such as an added error message, would
        // already break the rule.
        ASSERT_EQ(lines.size(), 1u) << c.what << ": " << echoed;
        EXPECT_TRUE(echoed == format_log_line(start, "perdu → é") ||
                    echoed == format_log_line(end, "perdu → é"))
            << c.what;
        EXPECT_EQ(testing::tree_of(home()), before) << c.what;
    }
    // The loop clears the folder only at the start of a round, so the last case's plain file is
    // still there and must hold its own text.
    EXPECT_EQ(testing::read_text(log_file_path(RunScope::user()).parent_path()), "pas un dossier");
}

// Another user (or the user, against the superuser's tool) puts a link or a second name of a file
// at the log's place: nothing is appended there, and that is said once on standard error.
TEST_F(LogTest, ALogThatIsALinkOrAnotherNameIsRefused) {
    const fs::path target = root() / "passwd";
    testing::write_text(target, "root:x:0:0::/root:/bin/sh\n");
    // The links and the FIFO can only be created once their parent folder exists.
    fs::create_directories(log_file_path(RunScope::user()).parent_path());
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // A hard link looks like a regular file and differs only by its link count. Opening a FIFO for
    // writing normally blocks until a reader comes, so a log that simply opened it would hang this
    // test.
    const Case cases[] = {
        {"a symbolic link", [&] { fs::create_symlink(target, log_file_path(RunScope::user())); }},
        {"a hard link", [&] { fs::create_hard_link(target, log_file_path(RunScope::user())); }},
        {"a FIFO", [&] { ::mkfifo(log_file_path(RunScope::user()).c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        // Removes the link itself, never the file it leads to; in the first round there is nothing
        // to remove.
        fs::remove(log_file_path(RunScope::user()));
        c.plant();
        ::testing::internal::CaptureStderr();
        log_line("x\nt4evil::0:0:pwned::\ny");
        log_line("une autre");
        const std::string echoed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::read_text(target), "root:x:0:0::/root:/bin/sh\n") << c.what;
        // Comparing addresses picks out the first case. It expects three lines, the two messages
        // and the notice of refusal; the later cases expect two, because the notice is not
        // repeated even for another kind of file.
        EXPECT_EQ(lines_of(echoed).size(), 2u + (&c == cases ? 1u : 0u)) << c.what << echoed;
        // The message is escaped on standard error as well; with raw line breaks it would spread
        // over three lines.
        EXPECT_NE(echoed.find("x\\nt4evil::0:0:pwned::\\ny"), std::string::npos) << c.what;
    }
}

TEST_F(LogTest, ConcurrentLinesNeverInterleave) {
    constexpr int threads = 8, lines_each = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < lines_each; ++i) {
                // Each thread repeats its own letter, "a" to "h", 2000 times and adds its index,
                // so a mixed line shows up and every body is unique.
                log_line(std::string(2000, static_cast<char>('a' + t)) + std::to_string(i));
            }
        });
    }
    for (std::thread& writer : writers) {
        // All writers must finish before the file is read, or the count would fall short.
        writer.join();
    }
    const auto lines = lines_of(testing::read_text(log_file_path(RunScope::user())));
    // Eight threads of 150 lines make 1200; a lost line or a broken one changes the count.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * lines_each));
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        const std::size_t body = line.find("] ") + 2;
        const char letter = line[body];
        EXPECT_EQ(line.substr(body, 2000), std::string(2000, letter));
        seen.insert(line.substr(body));
    }
    // As bodies are unique, a set as large as the list means no line was written twice.
    EXPECT_EQ(seen.size(), lines.size());
}

} // namespace
} // namespace morvane
