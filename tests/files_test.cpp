/*
 * Runs write_all on a real file, first with room for all the bytes and then under a size limit,
 * and expects 0 on success or the errno value of the write that failed.
 */
#include "base/files.h"
#include "support/disk_limit.h"
#include "support/isolated_test.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {
namespace {

class WriteAllTest : public testing::IsolatedTest {};

TEST_F(WriteAllTest, GoesOnAfterAShortWriteAndGivesTheErrorThatStopsIt) {
    const fs::path file = root() / "sortie";
    const std::string bytes(100000, 'x');
    {
        const Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_GE(fd.get(), 0);
        EXPECT_EQ(write_all(fd.get(), bytes), 0);
    }
    EXPECT_EQ(testing::read_text(file), bytes);

    // A disk that fills up part-way: the first write is short, the next one fails.
    fs::remove(file);
    const Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(fd.get(), 0);
    {
        const testing::DiskLimit limit(4096);
        // Of the 100000 bytes only 4096 fit; they stay in the file although the call reports an
        // error.
        EXPECT_EQ(write_all(fd.get(), bytes), EFBIG);
    }
    EXPECT_EQ(fs::file_size(file), 4096u);
    EXPECT_EQ(write_all(-1, "x"), EBADF);
    // Nothing to write counts as success, even with the file already grown to 4096 bytes.
    EXPECT_EQ(write_all(fd.get(), ""), 0);
}

} // namespace
} // namespace morvane
