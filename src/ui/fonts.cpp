#include "ui/fonts.h"

#include <array>
#include <cmath>
#include <imgui/imgui.h>
#include <system_error>
#include <vector>

namespace morvane::ui {
namespace {

constexpr std::array<float, 7> sizes = {11.5f, 12.0f, default_text_size, 15.0f, 15.5f,
                                        16.0f, 26.0f};
constexpr float strong_size = 26.0f;

// Latin with its supplements, general punctuation (… — ’), arrows (→) and the replacement sign.
constexpr ImWchar glyph_ranges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190,
                                    0x21FF, 0xFFFD, 0xFFFD, 0};

constexpr const char* regular_candidates[] = {
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/Library/Fonts/Arial.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
constexpr const char* strong_candidates[] = {
    "/System/Library/Fonts/Supplemental/Arial Bold.ttf",
    "/Library/Fonts/Arial Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};

struct LoadedFont {
    float size;
    bool strong;
    ImFont* font;
};
std::vector<LoadedFont> loaded;
float built_scale = 1.0f;
std::optional<std::filesystem::path> built_fallback;

template <std::size_t N> const char* first_existing(const char* const (&candidates)[N]) {
    std::error_code error;
    for (const char* candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return nullptr;
}

ImFont* add_font(ImFontAtlas& atlas, const char* path, float pixels,
                 const std::optional<std::filesystem::path>& fallback) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* added = nullptr;
    if (path) {
        added = atlas.AddFontFromFileTTF(path, pixels, &config, glyph_ranges);
    }
    if (!added) {
        config.SizePixels = pixels;
        added = atlas.AddFontDefault(&config);
    }
    if (fallback) {
        // Merged after the main font: it only fills in glyphs the main font lacks.
        ImFontConfig merge;
        merge.MergeMode = true;
        atlas.AddFontFromFileTTF(fallback->c_str(), pixels, &merge, glyph_ranges);
    }
    return added;
}

} // namespace

void build_fonts(const std::optional<std::filesystem::path>& fallback, float scale) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    loaded.clear();
    const char* regular = first_existing(regular_candidates);
    const char* strong = first_existing(strong_candidates);
    // The default size comes first: the toolkit draws with the atlas's first font.
    loaded.push_back({default_text_size, false,
                      add_font(atlas, regular, std::round(default_text_size * scale), fallback)});
    for (float size : sizes) {
        if (size != default_text_size) {
            loaded.push_back({size, false, add_font(atlas, regular, size * scale, fallback)});
        }
    }
    loaded.push_back({strong_size, true,
                      add_font(atlas, strong ? strong : regular, strong_size * scale, fallback)});
    atlas.Build();
    io.FontGlobalScale = 1.0f / scale;
    built_scale = scale;
    built_fallback = fallback;
}

void rebuild_fonts(float scale) {
    build_fonts(built_fallback, scale);
}

ImFont* font(float size, bool strong) {
    ImFont* best = nullptr;
    float best_distance = 1e9f;
    for (const LoadedFont& candidate : loaded) {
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
    return built_scale;
}

} // namespace morvane::ui
