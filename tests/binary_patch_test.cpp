#include "enligne/contenus/binary_patch.h"
#include "enligne/contenus/zstd_codec.h"
#include "support/noise.h"

#include <cstring>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using testing::noise;

// Machine code as a new build changes it: the same instructions, a few bytes of many addresses
// moved by the same amount, a block inserted, another gone.
std::string rebuilt(const std::string& before) {
    std::string now = before;
    for (std::size_t at = 100; at + 4 < now.size(); at += 997) {
        now[at] = static_cast<char>(now[at] + 16);
    }
    now.insert(now.size() / 3, noise(3000, 9));
    now.erase(2 * now.size() / 3, 2000);
    return now;
}

// Whatever the old and new files, the patch of either form makes the new one from the old.
TEST(BinaryPatch, MakesTheNewFileFromTheOld) {
    const std::string code = noise(300000, 1);
    const struct {
        const char* what;
        std::string before, now;
    } cases[] = {
        {"nothing to something", "", noise(5000, 2)},
        {"something to nothing", noise(5000, 3), ""},
        {"the same", code, code},
        {"rebuilt", code, rebuilt(code)},
        {"blocks moved", code.substr(200000) + code.substr(0, 200000), code},
        {"unrelated", noise(20000, 4), noise(30000, 5)},
        {"one byte", "a", "b"},
        // Changes at a run's last bytes, narrower than a word, and carries across a word.
        {"changes at the end", code, code.substr(0, code.size() - 2) + "\xFF\x01"},
        {"carries", std::string(64, '\xFF'), std::string(32, '\xFF') + std::string(32, '\0')},
    };
    for (const BinaryPatchForm form : {BinaryPatchForm::Bytes, BinaryPatchForm::Words}) {
        for (const auto& c : cases) {
            const Result<std::string> patch = make_binary_patch(c.before, c.now, 19, form);
            ASSERT_TRUE(patch) << c.what << ": " << patch.error();
            const Result<std::string> made = apply_binary_patch(c.before, *patch, c.now.size());
            ASSERT_TRUE(made) << c.what << ": " << made.error();
            EXPECT_TRUE(*made == c.now) << c.what;
        }
    }
    // What the format is for: a rebuilt file costs a small part of itself; moved addresses, the
    // same change at every place whatever its carries, cost the words form less.
    std::string moved = code;
    for (std::size_t at = 0; at + 4 <= moved.size(); at += 64) {
        std::uint32_t address = 0;
        std::memcpy(&address, moved.data() + at, 4);
        address += 0x40;
        std::memcpy(moved.data() + at, &address, 4);
    }
    const std::string now = rebuilt(code);
    const Result<std::string> patch = make_binary_patch(code, now, 19);
    ASSERT_TRUE(patch);
    EXPECT_LT(patch->size(), now.size() / 20) << patch->size();
    const Result<std::string> bytes = make_binary_patch(code, moved, 19, BinaryPatchForm::Bytes);
    const Result<std::string> words = make_binary_patch(code, moved, 19, BinaryPatchForm::Words);
    ASSERT_TRUE(bytes && words);
    EXPECT_LT(words->size() * 2, bytes->size()) << words->size() << " " << bytes->size();
    // A patch bigger than a block of the new file, for the words form's changes across blocks.
    const std::string large = noise(1 << 20, 6);
    std::string shifted = large;
    for (std::size_t at = 3; at + 4 <= shifted.size(); at += 1021) {
        shifted[at] = static_cast<char>(shifted[at] + 1);
    }
    const Result<std::string> across = make_binary_patch(large, shifted, 3, BinaryPatchForm::Words);
    ASSERT_TRUE(across);
    EXPECT_TRUE(*apply_binary_patch(large, *across, shifted.size()) == shifted);
}

// A patch from raw streams, for the hostile cases: the magic, the size, the streams' compressed
// sizes, the streams.
std::string raw_patch_of(std::string_view magic, std::uint64_t size,
                         const std::vector<std::string>& streams) {
    std::string patch(magic);
    std::vector<std::string> parts;
    for (const std::string& stream : streams) {
        parts.push_back(*zstd_compress(stream, 3));
    }
    const auto le64 = [&](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            patch.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    le64(size);
    for (const std::string& part : parts) {
        le64(part.size());
    }
    for (const std::string& part : parts) {
        patch += part;
    }
    return patch;
}

std::string raw_patch(std::uint64_t size, const std::string& control,
                      const std::string& differences, const std::string& literals) {
    return raw_patch_of(binary_patch_magic, size, {control, differences, literals});
}

std::string raw_word_patch(std::uint64_t size, const std::string& control,
                           const std::string& changes, const std::string& gaps,
                           const std::string& literals) {
    return raw_patch_of(word_patch_magic, size, {control, changes, gaps, literals});
}

// Every length, count and place a patch gives is checked before it is used: each of these is
// refused with a reason, and nothing is made.
TEST(BinaryPatch, APatchThatLiesIsRefused) {
    const std::string before = "0123456789";
    const std::string good =
        raw_patch(4, std::string("\x02\x02\x00", 3), std::string(2, '\0'), "ab");
    ASSERT_EQ(*apply_binary_patch(before, good, 4), "01ab");
    std::string cut_header = good.substr(0, 20);
    std::string other_magic = good;
    other_magic[0] = 'X';
    std::string stream_too_long = good;
    stream_too_long[16] = static_cast<char>(0x7F);
    const struct {
        const char* what;
        std::string patch;
        std::uint64_t size;
    } cases[] = {
        {"a header cut short", cut_header, 4},
        {"another magic", other_magic, 4},
        {"another size than the list's", good, 5},
        {"a stream longer than the patch", stream_too_long, 4},
        {"bytes after the streams", good + "x", 4},
        {"more bytes than the file",
         raw_patch(4, std::string("\x05\x00\x00", 3), std::string(5, '\0'), ""), 4},
        {"differences the stream lacks",
         raw_patch(4, std::string("\x04\x00\x00", 3), std::string(2, '\0'), ""), 4},
        {"literals the stream lacks", raw_patch(4, std::string("\x00\x04\x00", 3), "", "ab"), 4},
        {"a run past the old file",
         raw_patch(4, std::string("\x00\x00\x14\x04\x00\x00", 6), std::string(4, '\0'), ""), 4},
        {"a move before its start",
         raw_patch(4, std::string("\x00\x00\x01\x04\x00\x00", 6), std::string(4, '\0'), ""), 4},
        {"a number cut short",
         raw_patch(4, std::string("\x02\x02\x80", 3), std::string(2, '\0'), "ab"), 4},
        {"a number too large",
         raw_patch(4, std::string(11, '\xFF') + std::string("\x01\x00\x00", 3), "", ""), 4},
        {"a run cut short", raw_patch(4, std::string("\x02\x02", 2), std::string(2, '\0'), "ab"),
         4},
        {"streams left unread",
         raw_patch(4, std::string("\x02\x02\x00", 3), std::string(3, '\0'), "ab"), 4},
        {"a file shorter than said",
         raw_patch(4, std::string("\x02\x00\x00", 3), std::string(2, '\0'), ""), 4},
    };
    for (const auto& c : cases) {
        const Result<std::string> made = apply_binary_patch(before, c.patch, c.size);
        EXPECT_FALSE(made.ok()) << c.what;
        if (!made.ok()) {
            EXPECT_FALSE(made.error().empty()) << c.what;
        }
    }
}

// The words form's own streams are held to the runs as well.
TEST(BinaryPatch, AWordPatchThatLiesIsRefused) {
    const std::string before = "0123456789";
    // Six bytes of the old file, "+1" added to the word at the third ("2345" → "3345"), then "ab".
    const std::string run("\x06\x02\x00", 3);
    const std::string change("\x01\x00\x00\x00", 4);
    const std::string good = raw_word_patch(8, run, change, std::string(1, '\x02'), "ab");
    ASSERT_EQ(*apply_binary_patch(before, good, 8), "013345ab");
    const struct {
        const char* what;
        std::string patch;
    } cases[] = {
        {"a gap past the runs", raw_word_patch(8, run, change, std::string(1, '\x09'), "ab")},
        {"a gap whose change never comes",
         raw_word_patch(8, run, change, std::string("\x02\x00", 2), "ab")},
        {"a gap cut short", raw_word_patch(8, run, change, std::string(1, '\x82'), "ab")},
        {"a gap too large", raw_word_patch(8, run, change, std::string(11, '\xFF') + '\x01', "ab")},
        {"a change the stream lacks",
         raw_word_patch(8, run, std::string(2, '\x01'), std::string(1, '\x02'), "ab")},
        {"changes left unread",
         raw_word_patch(8, run, change + change, std::string(1, '\x02'), "ab")},
        {"more changes and literals than the file",
         raw_word_patch(8, run, std::string(8, '\x01'), std::string(1, '\x02'), "ab")},
        {"gaps of no change", raw_word_patch(8, run, "", std::string(1, '\x02'), "ab")},
    };
    for (const auto& c : cases) {
        const Result<std::string> made = apply_binary_patch(before, c.patch, 8);
        EXPECT_FALSE(made.ok()) << c.what << ": " << (made ? *made : "");
    }
}

} // namespace
} // namespace morvane
