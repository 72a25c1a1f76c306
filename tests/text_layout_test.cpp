#include "base/text.h"
#include "ui/fonts.h"
#include "ui/headless.h"
#include "ui/text_layout.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

constexpr float size = 12.0f;

// Widths are measured with the fonts the window loads, so the cases hold for any font.
class TextLayoutTest : public ::testing::Test {
  protected:
    float width(const std::string& text) const {
        return font(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x;
    }

    HeadlessWindow window;
};

TEST_F(TextLayoutTest, OneRowIsCutWithAnEllipsisOnlyWhenItDoesNotFit) {
    struct Case {
        std::string text;
        float width;
        std::string expected;
    };
    const Case cases[] = {
        {"Chutiers", width("Chutiers"), "Chutiers"},
        {"Chutiers de montage", width("Chut…"), "Chut…"},
        {"Chutiers de montage", width("Chut…") - 0.5f, "Chu…"},
        {"un deux trois", width("un deux…"), "un deux…"},
        // the cut never ends on a space before the ellipsis
        {"un deux trois", width("un deux …"), "un deux…"},
        // a character is never cut in the middle of its bytes
        {"Éléphants", width("Élé…"), "Élé…"},
        {"Ωμέγα Φ", width("Ωμέ…"), "Ωμέ…"},
        // line breaks are spaces on one row
        {"copie impossible :\nditto: disque plein\r\n",
         width("copie impossible : ditto: disque plein"), "copie impossible : ditto: disque plein"},
        {"Chutiers", 0.0f, "…"},
        {"", 0.0f, ""},
    };
    for (const Case& c : cases) {
        const std::string fitted = fit_on_one_row(font(size), size, c.text, c.width);
        EXPECT_EQ(fitted, c.expected) << c.text << " in " << c.width;
        EXPECT_TRUE(is_valid_utf8(fitted)) << c.text;
    }
    // A long failure text is cut to the row, however long it is.
    const std::string long_text(20000, 'x');
    const std::string fitted = fit_on_one_row(font(size), size, long_text, 150.0f);
    EXPECT_LE(width(fitted), 150.0f);
    EXPECT_GT(width(fitted + "x"), 150.0f);
}

TEST_F(TextLayoutTest, RowsBreakAtSpacesAndLineBreaksAndEndWithAnEllipsis) {
    struct Case {
        std::string text;
        float width;
        int max_rows;
        std::vector<std::string> expected;
    };
    const float wide = 10000.0f;
    // The last row, when text remains, is the rest of the text on one row.
    const auto fit = [&](const std::string& rest, float w) {
        return fit_on_one_row(font(size), size, rest, w);
    };
    const Case cases[] = {
        {"un deux trois", wide, 2, {"un deux trois"}},
        {"un deux trois", width("un deux"), 2, {"un deux", "trois"}},
        {"un deux trois quatre",
         width("un deux"),
         2,
         {"un deux", fit("trois quatre", width("un deux"))}},
        {"un deux trois", width("un deux"), 1, {fit("un deux trois", width("un deux"))}},
        // a line break starts a row: nothing is drawn over the next one
        {"Première ligne\nSeconde ligne", wide, 2, {"Première ligne", "Seconde ligne"}},
        {"Première ligne\r\nSeconde ligne", wide, 2, {"Première ligne", "Seconde ligne"}},
        {"un\n\n\n  deux\n", wide, 2, {"un", "deux"}},
        {"\n  un", wide, 2, {"un"}},
        {"un\ndeux\ntrois", wide, 2, {"un", "deux trois"}},
        {"un\ndeux\ntrois", width("deux tr…"), 2, {"un", "deux tr…"}},
        {"un\ndeux", wide, 1, {"un deux"}},
        {"", wide, 2, {}},
        {"un deux", wide, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> rows =
            wrap_text(font(size), size, c.text, c.width, c.max_rows);
        EXPECT_EQ(rows, c.expected) << c.text << " in " << c.width;
        for (const std::string& row : rows) {
            EXPECT_LE(width(row), c.width) << row;
            EXPECT_EQ(row.find('\n'), std::string::npos) << row;
        }
    }
    // A word wider than the row is broken inside, at a character boundary.
    const std::vector<std::string> rows =
        wrap_text(font(size), size, "Éééééééééééééé", width("Ééé"), 10);
    ASSERT_GE(rows.size(), 4u);
    for (const std::string& row : rows) {
        EXPECT_TRUE(is_valid_utf8(row)) << row;
        EXPECT_LE(width(row), width("Ééé"));
    }
}

} // namespace
} // namespace morvane::ui
