/*
 * Tests the set of characters the interface can show, the check a font file must pass before use,
 * and the font atlas built from both. The first tests work on text and byte strings alone. The
 * font file tests start from the installed DejaVu Sans, damage copies of it in memory or under the
 * test's root, and expect the refusal of whatever is not whole. The last test follows the atlas
 * through a build, a request for new characters and a refresh, and compares addresses to show that
 * the font bytes are shared and not read again.
 */
#include "support/isolated_test.h"
#include "ui/font_files.h"
#include "ui/fonts.h"
#include "ui/headless.h"
#include "ui/model/glyph_set.h"

#include <imgui/imgui.h>
#include <set>
#include <sys/stat.h>

namespace morvane::ui {
namespace {

const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string font_bytes() {
    return testing::read_text(dejavu);
}

TEST(GlyphSet, KeepsTheBaseAndAddsEachNewCharacterOnce) {
    GlyphSet glyphs;
    EXPECT_FALSE(glyphs.add("Éditer « Chutiers » → 2,5 Mo…")) << "all in the base ranges";
    EXPECT_FALSE(glyphs.add("\xff\xfe")) << "invalid bytes are the replacement sign";
    EXPECT_TRUE(glyphs.add("Ωμέγα"));
    EXPECT_FALSE(glyphs.add("μέγα Ω"));
    EXPECT_TRUE(glyphs.add("東京 €"));
    EXPECT_TRUE(glyphs.contains(U'東'));
    EXPECT_TRUE(glyphs.contains(U'€'));
    EXPECT_FALSE(glyphs.contains(U'Ж'));
    EXPECT_EQ(glyphs.extra_count(), 8u); // Ω μ έ γ α 東 京 €

    // Ranges are sorted, separate and merged where characters follow each other.
    GlyphSet letters;
    letters.add("αβγ ε");
    std::vector<CodeRange> expected = base_glyph_ranges();
    // The letters α, β and γ follow each other and become one range, while δ is missing, so ε
    // stands in a range of its own. The space is already in the base and adds nothing. The
    // position after the first base range is where Greek falls in sorted order.
    expected.insert(expected.begin() + 1, {{U'α', U'γ'}, {U'ε', U'ε'}});
    EXPECT_EQ(letters.ranges(), expected);
}

TEST(GlyphSet, AHostileCatalogueCannotGrowTheAtlasWithoutEnd) {
    GlyphSet glyphs;
    std::string many;
    // The text holds three times as many distinct characters as the set may add. The shifts write
    // three-byte UTF-8 by hand: 0x4E00 gives E4 B8 80. This form is right for codes from 0x800 to
    // 0xFFFF, surrogates apart.
    for (char32_t code = 0x4E00; code < 0x4E00 + 3 * GlyphSet::max_extra; ++code) {
        many += static_cast<char>(0xE0 | (code >> 12));
        many += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        many += static_cast<char>(0x80 | (code & 0x3F));
    }
    // True means that something was added, not that everything was: two thirds of these characters
    // are dropped.
    EXPECT_TRUE(glyphs.add(many));
    EXPECT_EQ(glyphs.extra_count(), GlyphSet::max_extra);
    // Once the set is full, even a character it lacks reports no change, so a caller has no reason
    // to rebuild for it.
    EXPECT_FALSE(glyphs.add("Ω"));
}

class FontFilesTest : public testing::IsolatedTest {};

TEST_F(FontFilesTest, OnlyWholeFontsReachTheToolkit) {
    const std::string font = font_bytes();
    ASSERT_GT(font.size(), 100'000u);
    EXPECT_TRUE(is_usable_font(font));
    std::string bad_magic = font;
    // The table directory: find "head" and spoil its magic number.
    const std::size_t head = bad_magic.find("head");
    ASSERT_NE(head, std::string::npos);
    // Font files store numbers with the high byte first. The cast to unsigned char keeps bytes
    // from 0x80 up from being sign-extended into the value.
    const auto offset = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(bad_magic[at + i]);
        }
        return value;
    };
    // A directory record is tag, checksum, offset and length, four bytes each, so the table's
    // offset stands 8 bytes after the tag. The magic number is 12 bytes into the table. XOR with a
    // value other than zero is sure to change the byte.
    bad_magic[offset(head + 8) + 12] ^= 0x55;
    const std::string cases[] = {
        "",
        "pas une police",
        std::string(4096, '\0'),
        font.substr(0, 12),
        font.substr(0, 300),
        font.substr(0, font.size() / 2),
        font.substr(0, font.size() - 1),
        bad_magic,
    };
    for (const std::string& bytes : cases) {
        EXPECT_FALSE(is_usable_font(bytes)) << bytes.size() << " bytes";
    }
}

TEST_F(FontFilesTest, DamagedCandidatesArePassedOverLikeMissingOnes) {
    const std::string font = font_bytes();
    testing::write_text(root() / "tronquee.ttf", font.substr(0, font.size() / 3));
    testing::write_text(root() / "texte.ttf", "<html>404</html>");
    testing::write_text(root() / "bonne.ttf", font);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a plain
    // open of this candidate would hang the test.
    ASSERT_EQ(::mkfifo((root() / "tube.ttf").c_str(), 0600), 0);
    fs::create_directories(root() / "dossier.ttf");
    const std::optional<FontBytes> chosen =
        first_usable_font({root() / "absente.ttf", root() / "tube.ttf", root() / "dossier.ttf",
                           root() / "tronquee.ttf", root() / "texte.ttf", root() / "bonne.ttf"});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(**chosen, font);
    EXPECT_FALSE(first_usable_font({root() / "tronquee.ttf", root() / "texte.ttf"}));
}

// Every size of the atlas reads one copy of each font file's bytes, also after a rebuild.
TEST(Fonts, EachFontFileIsHeldOnceForEverySize) {
    HeadlessWindow window;
    build_fonts(read_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), 1.0f);
    // The set collapses equal addresses, so its size is the number of distinct buffers behind the
    // atlas. Buffers the atlas does not own are not freed when it is cleared, which is what lets a
    // rebuild use them again.
    const auto data_held = [] {
        std::set<const void*> held;
        for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData) {
            EXPECT_FALSE(config.FontDataOwnedByAtlas);
            held.insert(config.FontData);
        }
        return held;
    };
    const std::set<const void*> first = data_held();
    EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 16) << "8 sizes, each with its fallback";
    EXPECT_LE(first.size(), 3u) << "regular, strong and fallback bytes";
    need_characters("Ωμέγα");
    ASSERT_TRUE(fonts_out_of_date());
    EXPECT_TRUE(refresh_fonts(2.0f));
    EXPECT_FALSE(fonts_out_of_date());
    EXPECT_EQ(data_held(), first) << "a rebuild reuses the bytes read at start";
    // The lookup without fallback returns null for a character the atlas lacks, so this proves
    // that Ω itself was added and not replaced by a substitute glyph.
    EXPECT_NE(font(15.5f)->FindGlyphNoFallback(U'Ω'), nullptr);
    EXPECT_FALSE(refresh_fonts(2.0f)) << "nothing new: nothing rebuilt";

    // A fallback that is the interface font itself (DejaVu Sans on Linux) adds nothing to merge.
    build_fonts(read_font_file(dejavu), 1.0f);
    EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 9) << "only the bold size merges it";
}

} // namespace
} // namespace morvane::ui
