#include "ui/fonts.h"

#include "ui/model/glyph_set.h"

#include <array>
#include <cmath>
#include <imgui/imgui.h>
#include <vector>

namespace morvane::ui {
namespace {

constexpr std::array<float, 7> sizes = {11.5f, 12.0f, default_text_size, 15.0f, 15.5f,
                                        16.0f, 26.0f};
constexpr float strong_size = 26.0f;

const std::vector<std::filesystem::path> regular_candidates = {
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/Library/Fonts/Arial.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
const std::vector<std::filesystem::path> strong_candidates = {
    "/System/Library/Fonts/Supplemental/Arial Bold.ttf",
    "/Library/Fonts/Arial Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};

struct LoadedFont {
    float size;
    bool strong;
    ImFont* font;
};

// Everything the atlas is built from. Each font file is read once and its bytes are lent to the
// atlas for every size, rather than copied per size.
struct FontState {
    bool files_read = false;
    std::optional<FontBytes> regular;
    std::optional<FontBytes> strong;
    std::optional<FontBytes> fallback;
    GlyphSet glyphs;
    bool glyphs_changed = false;
    std::vector<ImWchar> glyph_ranges; // kept alive while the atlas refers to it
    std::vector<LoadedFont> loaded;
    float scale = 1.0f;
};

FontState& state() {
    static FontState fonts;
    return fonts;
}

// The glyph set as the toolkit's zero-terminated list of ranges, within what its characters hold.
std::vector<ImWchar> toolkit_ranges(const GlyphSet& glyphs) {
    constexpr char32_t largest = static_cast<ImWchar>(~ImWchar{0});
    std::vector<ImWchar> ranges;
    for (const auto& [first, last] : glyphs.ranges()) {
        if (first <= largest) {
            ranges.push_back(static_cast<ImWchar>(first));
            ranges.push_back(static_cast<ImWchar>(std::min(last, largest)));
        }
    }
    ranges.push_back(0);
    return ranges;
}

// Lends the font's bytes to the atlas. The toolkit copies the bytes of every font it does not
// own and frees those it owns: it is handed them as its own, so that it keeps the pointer without
// a copy, and the ownership is taken back at once, so that it never frees them.
ImFont* add_shared_font(ImFontAtlas& atlas, const FontBytes& bytes, float pixels,
                        ImFontConfig config, const ImWchar* ranges) {
    config.FontDataOwnedByAtlas = true;
    ImFont* added = atlas.AddFontFromMemoryTTF(
        const_cast<char*>(bytes->data()), static_cast<int>(bytes->size()), pixels, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return added;
}

ImFont* add_font(ImFontAtlas& atlas, const std::optional<FontBytes>& main, float pixels) {
    FontState& fonts = state();
    ImFont* added = nullptr;
    if (main) {
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        added = add_shared_font(atlas, *main, pixels, config, fonts.glyph_ranges.data());
    } else {
        ImFontConfig config;
        config.SizePixels = pixels;
        added = atlas.AddFontDefault(&config);
    }
    if (fonts.fallback && fonts.fallback != main) {
        // Merged after the main font: it only fills in glyphs the main font lacks.
        ImFontConfig merge;
        merge.MergeMode = true;
        add_shared_font(atlas, *fonts.fallback, pixels, merge, fonts.glyph_ranges.data());
    }
    return added;
}

void build_atlas(float scale) {
    FontState& fonts = state();
    if (!fonts.files_read) {
        fonts.regular = first_usable_font(regular_candidates);
        fonts.strong = first_usable_font(strong_candidates);
        fonts.files_read = true;
    }
    if (fonts.fallback && fonts.regular && **fonts.fallback == **fonts.regular) {
        fonts.fallback = fonts.regular; // the same file: one copy, and nothing to merge
    }
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    fonts.loaded.clear();
    fonts.glyph_ranges = toolkit_ranges(fonts.glyphs);
    // The default size comes first: the toolkit draws with the atlas's first font.
    fonts.loaded.push_back({default_text_size, false,
                            add_font(atlas, fonts.regular, std::round(default_text_size * scale))});
    for (float size : sizes) {
        if (size != default_text_size) {
            fonts.loaded.push_back({size, false, add_font(atlas, fonts.regular, size * scale)});
        }
    }
    fonts.loaded.push_back(
        {strong_size, true,
         add_font(atlas, fonts.strong ? fonts.strong : fonts.regular, strong_size * scale)});
    atlas.Build();
    io.FontGlobalScale = 1.0f / scale;
    fonts.scale = scale;
    fonts.glyphs_changed = false;
}

} // namespace

void build_fonts(std::optional<FontBytes> fallback, float scale) {
    state().fallback = std::move(fallback);
    build_atlas(scale);
}

bool refresh_fonts(float scale) {
    if (scale == state().scale && !state().glyphs_changed) {
        return false;
    }
    build_atlas(scale);
    return true;
}

void need_characters(std::string_view text) {
    if (state().glyphs.add(text)) {
        state().glyphs_changed = true;
    }
}

bool fonts_out_of_date() {
    return state().glyphs_changed;
}

ImFont* font(float size, bool strong) {
    ImFont* best = nullptr;
    float best_distance = 1e9f;
    for (const LoadedFont& candidate : state().loaded) {
        const float distance =
            std::abs(candidate.size - size) + (candidate.strong != strong ? 100.0f : 0.0f);
        if (distance < best_distance) {
            best = candidate.font;
            best_distance = distance;
        }
    }
    return best ? best : ImGui::GetFont();
}

float font_scale() {
    return state().scale;
}

} // namespace morvane::ui
