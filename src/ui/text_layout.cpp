#include "ui/text_layout.h"

#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

constexpr const char* ellipsis = "…";

float width_of(ImFont* font, float size, const std::string& text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size()).x;
}

// Removes the last UTF-8 character.
void drop_last_character(std::string& text) {
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80) {
            return;
        }
    }
}

} // namespace

std::string fit_on_one_row(ImFont* font, float size, const std::string& text, float width) {
    if (width_of(font, size, text) <= width) {
        return text;
    }
    std::string cut = text;
    while (!cut.empty() && width_of(font, size, cut + ellipsis) > width) {
        drop_last_character(cut);
    }
    while (!cut.empty() && cut.back() == ' ') {
        cut.pop_back();
    }
    return cut + ellipsis;
}

std::vector<std::string> wrap_text(ImFont* font, float size, const std::string& text, float width,
                                   int max_rows) {
    std::vector<std::string> rows;
    const char* begin = text.c_str();
    const char* const end = begin + text.size();
    const float scale = size / font->FontSize;
    while (begin < end) {
        if (static_cast<int>(rows.size()) == max_rows) {
            // More text than rows: the last row shows that it goes on.
            rows.back() =
                fit_on_one_row(font, size, rows.back() + " " + std::string(begin, end), width);
            break;
        }
        const char* row_end = font->CalcWordWrapPositionA(scale, begin, end, width);
        if (row_end == begin) {
            row_end = begin + 1; // a single character wider than the row still takes one
            while (row_end < end && (static_cast<unsigned char>(*row_end) & 0xC0) == 0x80) {
                ++row_end;
            }
        }
        std::string row(begin, row_end);
        while (!row.empty() && (row.back() == ' ' || row.back() == '\n')) {
            row.pop_back();
        }
        rows.push_back(row);
        begin = row_end;
        while (begin < end && (*begin == ' ' || *begin == '\n')) {
            ++begin;
        }
    }
    return rows;
}

} // namespace morvane::ui
