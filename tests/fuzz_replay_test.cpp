#include "support/isolated_test.h"
#include "targets.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifndef MORVANE_FUZZ_CORPUS_DIR
#error "fuzz/CMakeLists.txt gives the replay test the corpus folder"
#endif

namespace morvane {
namespace {

const fs::path corpus_root = MORVANE_FUZZ_CORPUS_DIR;

std::vector<fs::path> corpus_files(const std::string& target) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus_root / target)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplayTest : public testing::IsolatedTest {
  protected:
    // Every file of the target's corpus through its body; an empty or missing corpus fails, so
    // that a moved folder cannot turn the replay into a test of nothing.
    void replay(const std::string& target, const std::function<void(std::string_view)>& body) {
        ASSERT_TRUE(fs::is_directory(corpus_root / target)) << corpus_root / target;
        const std::vector<fs::path> files = corpus_files(target);
        ASSERT_FALSE(files.empty()) << "no corpus for " << target;
        for (const fs::path& file : files) {
            const std::string bytes = file_bytes(file);
            try {
                body(bytes);
            } catch (const fuzz::InvariantBroken& broken) {
                ADD_FAILURE() << file << ": " << broken.what();
            }
        }
    }
};

TEST_F(FuzzReplayTest, FileTree) {
    replay("file_tree", fuzz::file_tree);
}

TEST_F(FuzzReplayTest, Channel) {
    replay("channel", fuzz::channel);
}

TEST_F(FuzzReplayTest, BinaryPatch) {
    replay("binary_patch", fuzz::binary_patch);
}

TEST_F(FuzzReplayTest, Zstd) {
    replay("zstd", fuzz::zstd);
}

TEST_F(FuzzReplayTest, Catalogue) {
    replay("catalogue", fuzz::catalogue);
}

TEST_F(FuzzReplayTest, InfoPlist) {
    const fs::path bundle = fuzz::make_plist_bundle(root() / "bundles");
    replay("info_plist", [&](std::string_view bytes) { fuzz::info_plist(bytes, bundle); });
}

TEST_F(FuzzReplayTest, Signature) {
    replay("signature", fuzz::signature);
}

TEST_F(FuzzReplayTest, Version) {
    replay("version", fuzz::version);
}

TEST_F(FuzzReplayTest, ToolText) {
    replay("tool_text", fuzz::tool_text);
}

TEST_F(FuzzReplayTest, Archive) {
    replay("archive", fuzz::archive);
}

// The corpus must keep reaching both Info.plist formats, which libFuzzer's merge alone would not
// ensure: the plist parser is not instrumented, so it sees no coverage difference between them.
TEST_F(FuzzReplayTest, InfoPlistCorpusReadsInBothFormats) {
    const fs::path bundle = fuzz::make_plist_bundle(root() / "bundles");
    bool xml = false, binary = false;
    for (const fs::path& file : corpus_files("info_plist")) {
        const std::string bytes = file_bytes(file);
        testing::write_text(bundle / "Contents" / "Info.plist", bytes);
        if (!read_bundle_info(bundle)) {
            continue;
        }
        xml = xml || bytes.find("<plist") != std::string::npos;
        binary = binary || bytes.rfind("bplist00", 0) == 0;
    }
    EXPECT_TRUE(xml);
    EXPECT_TRUE(binary);
}

// libplist builds a copy of an object for each reference to it and checks for loops once per
// level: binary plists whose containers are shared or nest without bound made a tiny Info.plist
// take the frame-loop thread for ever. The corpus keeps small ones, which must be refused, beside
// real files that share only leaves or nest to the limit, which must still be read.
TEST_F(FuzzReplayTest, BinaryPlistsThatAreNoTreeAreRefused) {
    struct Case {
        const char* file;
        bool read;
    };
    const Case cases[] = {
        {"crash-shared-containers.bin.plist", false}, // 16 levels each referring twice to the next
        {"crash-deep-nesting.bin.plist", false},      // 201 levels of arrays
        {"self-reference.bin.plist", false},          // an array inside itself
        {"deep-128.bin.plist", true},                 // as deep as the reader goes
        {"shared-leaves.bin.plist", true},            // libplist's own writer shares strings
        {"full.bin.plist", true},
    };
    const fs::path bundle = fuzz::make_plist_bundle(root() / "bundles");
    for (const Case& c : cases) {
        const fs::path file = corpus_root / "info_plist" / c.file;
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        testing::write_text(bundle / "Contents" / "Info.plist", file_bytes(file));
        EXPECT_EQ(read_bundle_info(bundle).has_value(), c.read) << c.file;
    }
}

} // namespace
} // namespace morvane
