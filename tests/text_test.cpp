/*
 * Pins the text helpers to exact results: lossy UTF-8 decoding and validity, trimming, lower case
 * and splitting. Inputs that matter byte by byte are written as hex escapes.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A cut-off but so far valid sequence counts as one error, while a byte that cannot follow its
// lead byte starts a new one: E2 82 gives one replacement character, ED A0 80 gives three.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"}, // truncated three-byte sequence
        {"\xE2\x82"
         "A",
         "\xEF\xBF\xBD"
         "A"},                                                    // cut short by an ASCII letter
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate: three errors
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
        // Text is valid exactly when lossy decoding leaves it unchanged, so the expected answer
        // follows from the same row.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.bytes;
    }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space(" \t\n en-ligne \r\n"), "en-ligne");
    EXPECT_EQ(trim_white_space("\xC2\xA0"
                               "x\xE3\x80\x80"),
              "x"); // no-break and ideographic spaces
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                               "x"),
              "\xE2\x80\x8B"
              "x"); // zero width: not white space
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space("a b"), "a b");
}

TEST(ToLower, UsesFullUnicodeMapping) {
    EXPECT_EQ(to_lower("Écran ZÉRO"), "écran zéro");
    // Two bytes become three, so a result can be longer than its input.
    EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87"); // İ becomes two code points
    EXPECT_EQ(to_lower("ΟΔΟΣ ΣΑ"), "οδος σα");    // final sigma at the end of a word only
    EXPECT_EQ(to_lower("Σ"), "σ");
    EXPECT_EQ(to_lower("ÆØÅ"), "æøå");
}

TEST(SplitText, KeepsEveryPieceBetweenSeparators) {
    using Pieces = std::vector<std::string_view>;
    // n separators give n + 1 pieces: "a//b/" has three and yields four, two of them empty. Empty
    // text still yields one empty piece.
    const std::pair<std::string_view, Pieces> cases[] = {
        {"", {""}},          {"a", {"a"}},
        {"a/b", {"a", "b"}}, {"a//b/", {"a", "", "b", ""}},
        {"/a", {"", "a"}},   {"a\\b/c", {"a", "b", "c"}},
    };
    for (const auto& [text, pieces] : cases) {
        EXPECT_EQ(split_text(text, "/\\"), pieces) << text;
    }
}

} // namespace
} // namespace morvane
