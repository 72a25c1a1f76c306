/*
 * Paints an emblem and a word split in two onto the toolkit's foreground draw list, anchored to
 * the bottom-right corner of the display. The texts are measured first, because their widths
 * decide where the block starts; the emblem and the word are then each centred on the block's
 * height. No widget is created, so the mark takes no input. It needs the fonts built and a toolkit
 * frame under way.
 */
#include "ui/maker_mark.h"

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <cmath>
#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

constexpr float emblem_size = 18.0f;
constexpr float emblem_gap = 6.0f;
constexpr float word_size = 11.5f;
constexpr float grid = emblem_size / 64.0f; // the emblem is designed on a 64-unit grid

// `cut_out` is the panel's own colour, so shapes filled with it look like holes.
struct MarkColours {
    ImU32 ink, accent, word, cut_out;
};

// The emblem, painted relative to the top-left corner of its 18 × 18 square.
void paint_emblem(ImDrawList& draw, ImVec2 at, const MarkColours& colours) {
    auto point = [&](float x, float y) { return ImVec2(at.x + x * grid, at.y + y * grid); };
    const ImVec2 gear = point(49, 49);
    // The stroke is centred on its radius: 10 units wide at 22.5, it covers 17.5 to 27.5.
    draw.AddCircle(point(32, 32), 22.5f * grid, colours.ink, 48, 10.0f * grid);
    // Painted over the ring and before the gear: it clears 17 units while the teeth reach 13.5,
    // which leaves a 3.5-unit gap around them.
    draw.AddCircleFilled(gear, 17.0f * grid, colours.cut_out, 32);
    draw.AddCircleFilled(point(41, 23), 8.5f * grid, colours.accent, 24);
    draw.AddCircleFilled(gear, 10.0f * grid, colours.ink, 24);
    // Half-angles in radians, about 12.6° at the root and 9° at the tip. The angle shrinks as the
    // radius grows, so a tooth's sides stay nearly parallel.
    constexpr float root_half = 0.21991149f, tip_half = 0.15707964f;
    for (int i = 0; i < 6; ++i) {
        // Teeth stand 60° apart, starting at -90°, which points up because y grows downwards.
        const float a = static_cast<float>(i) * static_cast<float>(M_PI) / 3.0f -
                        static_cast<float>(M_PI) / 2.0f;
        auto corner = [&](float angle, float radius) {
            return ImVec2(gear.x + radius * grid * std::cos(angle),
                          gear.y + radius * grid * std::sin(angle));
        };
        // The corners follow the outline in order, as the polygon fill needs. The root at 9.5
        // units starts inside the 10-unit hub, so no seam shows.
        const ImVec2 tooth[4] = {corner(a - root_half, 9.5f), corner(a - tip_half, 13.5f),
                                 corner(a + tip_half, 13.5f), corner(a + root_half, 9.5f)};
        draw.AddConvexPolyFilled(tooth, 4, colours.ink);
    }
    // Comes last, since it opens the hole in the hub's ink.
    draw.AddCircleFilled(gear, 4.0f * grid, colours.cut_out, 16);
}

} // namespace

void draw_maker_mark() {
    // The window always has the dark visuals.
    const MarkColours colours{colour(0xF4F2EE), colour(0xF5B342), colour(0xA8A8AE),
                              colour(palette::panel)};
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 first = text_size("Mor", word_size);
    const ImVec2 second = text_size("vane", word_size);
    const float height = std::max(emblem_size, first.y);
    const float width = emblem_size + emblem_gap + first.x + second.x;
    // Anchored by its bottom-right corner, 16 points from the right and 10 from the bottom.
    const ImVec2 origin(display.x - 16.0f - width, display.y - 10.0f - height);

    ImDrawList& draw = *ImGui::GetForegroundDrawList();
    paint_emblem(draw, ImVec2(origin.x, origin.y + (height - emblem_size) / 2.0f), colours);
    ImFont* word_font = font(word_size);
    const float text_y = origin.y + (height - first.y) / 2.0f;
    const float x = origin.x + emblem_size + emblem_gap;
    draw.AddText(word_font, text_row_height(word_size), ImVec2(x, text_y), colours.word, "Mor");
    draw.AddText(word_font, text_row_height(word_size), ImVec2(x + first.x, text_y), colours.word,
                 "vane");
}

} // namespace morvane::ui
