#pragma once

#include "app/window/app_state.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// Which characters the font atlas must hold: a fixed base (Latin, general punctuation, arrows,
// the replacement sign) and every other character met in the texts the window shows.
namespace morvane::ui {

// An inclusive range of Unicode code points.
using CodeRange = std::pair<char32_t, char32_t>;

class GlyphSet {
  public:
    // Characters beyond the base kept at most: a catalogue full of distinct characters must not
    // grow the atlas past what a graphics card takes. Later ones are drawn as the toolkit's
    // replacement sign.
    static constexpr std::size_t max_extra = 1024;

    GlyphSet();

    // Adds the characters of UTF-8 text (invalid bytes count as U+FFFD); true when one of them
    // was not in the set yet.
    bool add(std::string_view text);

    bool contains(char32_t code) const;

    // The set as sorted, separate ranges.
    std::vector<CodeRange> ranges() const;

    std::size_t extra_count() const { return extra_; }

  private:
    bool insert(char32_t code);
    std::vector<std::uint64_t> bits_;
    std::size_t extra_ = 0;
};

// The fixed base ranges.
const std::vector<CodeRange>& base_glyph_ranges();

// Calls `visit` with every text of the state that the window may show: names, categories,
// descriptions and versions of the apps, folders (sources, install folder, installed copies),
// the status line, the search text, task texts and the catalogue's error.
void for_each_text_in_use(const App& app, const std::function<void(std::string_view)>& visit);

} // namespace morvane::ui
