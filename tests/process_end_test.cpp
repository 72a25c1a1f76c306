/*
 * Checks that end_process_now writes out pending stream data and exits with the given code without
 * running exit handlers, by calling it in a forked child and reading the files left behind.
 */
#include "app/process_end.h"
#include "support/isolated_test.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace morvane {
namespace {

namespace fs = std::filesystem;

class ProcessEndTest : public testing::IsolatedTest {};

// A global because the function given to std::atexit takes no context, so its lambda can capture
// nothing.
fs::path exit_handler_marker;

TEST_F(ProcessEndTest, EndsAtOnceAfterFlushingTheStreamsWithoutExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child keeps this test's home folder
    exit_handler_marker = root() / "gestionnaire";
    const fs::path written = root() / "ecrit.txt";
    EXPECT_EXIT(
        {
            std::atexit([] { std::ofstream(exit_handler_marker) << "passé"; });
            std::FILE* file = std::fopen(written.c_str(), "w");
            std::fputs("ligne en attente", file); // still in the stream's buffer
            end_process_now(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(testing::read_text(written), "ligne en attente");
    EXPECT_FALSE(fs::exists(exit_handler_marker)) << "an exit handler ran";
}

} // namespace
} // namespace morvane
