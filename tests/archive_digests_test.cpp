#include "enligne/archive_digests.h"
#include "enligne/contenus/sha256.h"
#include "support/noise.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

std::string sha256_of(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.hex();
}

std::string sample_bytes(std::size_t size) {
    return testing::noise(size, 7);
}

// Parts of an archive as their sizes, each added in pieces of the given sizes (cycled), so
// that the part and the whole meet block boundaries at different places.
struct Case {
    std::vector<std::size_t> parts;
    std::vector<std::size_t> pieces;
};

class ArchiveDigestsTest : public ::testing::TestWithParam<bool> {};

TEST_P(ArchiveDigestsTest, WholeAndPartMatchTheLibrarysDigestWhateverTheSlicing) {
    // SHA-256 works on 64-byte blocks and its padding needs at least 9 bytes: 55 bytes still fit
    // in one block, 56 need a second, and 119 and 120 repeat this one block later.
    const std::vector<Case> cases = {
        {{0}, {1}},
        {{55, 56, 63, 64, 65, 119, 120}, {1000}},
        {{3, 200000, 1}, {1, 63, 64, 65, 4096}},
        {{1000003, 999983}, {131072, 7, 1048576}},
        {{64 * 1000, 64 * 1000 + 32}, {64}},
    };
    const std::string bytes = sample_bytes(2100000);
    for (const Case& c : cases) {
        ArchiveDigests digests(GetParam());
        std::size_t start = 0;
        // Not reset between parts, so the cycle runs on: with parts of 3 and 200000, the first
        // takes pieces of 1 and 2 (63 cut short), and the second starts with 64.
        std::size_t piece = 0;
        for (const std::size_t part_size : c.parts) {
            digests.begin_part();
            for (std::size_t added = 0; added < part_size; ++piece) {
                const std::size_t size =
                    std::min(c.pieces[piece % c.pieces.size()], part_size - added);
                digests.add(std::string_view(bytes).substr(start + added, size));
                added += size;
            }
            EXPECT_EQ(digests.part_hex(),
                      sha256_of(std::string_view(bytes).substr(start, part_size)))
                << "part of " << part_size << " bytes";
            start += part_size;
            EXPECT_EQ(digests.whole_hex(), sha256_of(std::string_view(bytes).substr(0, start)))
                << "whole of " << start << " bytes";
        }
    }
}

TEST_P(ArchiveDigestsTest, ARestartedPartLeavesNoTraceInEitherDigest) {
    const std::string bytes = sample_bytes(300000);
    ArchiveDigests digests(GetParam());
    digests.begin_part();
    digests.add(std::string_view(bytes).substr(0, 100001));
    digests.begin_part();
    digests.add("bytes of a wrong part, taken back");
    // Both digests must return to where begin_part left them. For the whole that is after 100001
    // bytes, 33 into a block, so a partly filled block has to be restored too.
    digests.restart_part();
    digests.add(std::string_view(bytes).substr(100001));
    EXPECT_EQ(digests.part_hex(), sha256_of(std::string_view(bytes).substr(100001)));
    EXPECT_EQ(digests.whole_hex(), sha256_of(bytes));
}

INSTANTIATE_TEST_SUITE_P(OwnLanesAndLibrary, ArchiveDigestsTest, ::testing::Bool());

} // namespace
} // namespace morvane
