#include "ui/text_layout.h"

#include <algorithm>
#include <imgui/imgui.h>

namespace morvane::ui {
namespace {

constexpr const char* ellipsis = "…";

float width_of(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// No row is wider than this many bytes of text could make it: longer texts (a hostile
// description, a tool's whole error output) are measured only this far.
constexpr std::size_t row_bytes_at_most = 4096;

// The start of the text, at most `limit` bytes, cut between two characters.
std::string_view head(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    while (limit > 0 && is_continuation_byte(text[limit])) {
        --limit;
    }
    return text.substr(0, limit);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Line ends of any kind ("\r\n", "\r") become "\n".
std::string with_plain_line_breaks(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            plain.push_back(text[i]);
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            plain.push_back('\n');
        }
    }
    return plain;
}

// The text on one line: every run of blanks (line breaks included) becomes one space.
std::string on_one_line(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    bool blank = false;
    for (char c : text) {
        if (is_blank(c) || c == '\r') {
            blank = true;
            continue;
        }
        if (blank && !line.empty()) {
            line.push_back(' ');
        }
        blank = false;
        line.push_back(c);
    }
    return line;
}

} // namespace

std::string fit_on_one_row(ImFont* font, float size, const std::string& text, float width) {
    const std::string_view start = head(text, row_bytes_at_most);
    const std::string line = start.find_first_of("\r\n\t") == std::string_view::npos
                                 ? std::string(start)
                                 : on_one_line(start);
    if (start.size() == text.size() && width_of(font, size, line) <= width) {
        return line;
    }
    // The longest start of the text (whole characters) that still fits with the ellipsis;
    // widths only grow with the length, so the cut is found by halving. The empty start always
    // counts as fitting: a row too narrow for anything shows the ellipsis alone.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!is_continuation_byte(line[i])) {
            cuts.push_back(i);
        }
    }
    std::size_t low = 0, high = cuts.size(); // cuts[low] fits; cuts[high], if any, does not
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        const bool fits = width_of(font, size, line.substr(0, cuts[middle]) + ellipsis) <= width;
        (fits ? low : high) = middle;
    }
    std::string cut = cuts.empty() ? std::string() : line.substr(0, cuts[low]);
    while (!cut.empty() && cut.back() == ' ') {
        cut.pop_back();
    }
    return cut + ellipsis;
}

std::vector<std::string> wrap_text(ImFont* font, float size, const std::string& source, float width,
                                   int max_rows) {
    std::vector<std::string> rows;
    if (max_rows <= 0) {
        return rows;
    }
    const std::string text = with_plain_line_breaks(
        head(source, row_bytes_at_most * static_cast<std::size_t>(max_rows + 1)));
    const char* begin = text.c_str();
    const char* const end = begin + text.size();
    const float scale = size / font->FontSize;
    while (begin < end && is_blank(*begin)) {
        ++begin;
    }
    while (begin < end) {
        if (static_cast<int>(rows.size()) == max_rows) {
            // More text than rows: the last row shows that it goes on.
            rows.back() = fit_on_one_row(
                font, size, rows.back() + " " + on_one_line(head({begin, end}, row_bytes_at_most)),
                width);
            break;
        }
        // A line break ends the row; the toolkit's wrapping would run past it.
        const char* const line_end = std::find(begin, end, '\n');
        const char* row_end = font->CalcWordWrapPositionA(scale, begin, line_end, width);
        if (row_end == begin) {
            row_end = begin + 1; // a single character wider than the row still takes one
            while (row_end < line_end && is_continuation_byte(*row_end)) {
                ++row_end;
            }
        }
        std::string row(begin, row_end);
        while (!row.empty() && is_blank(row.back())) {
            row.pop_back();
        }
        rows.push_back(std::move(row));
        // Blanks and empty lines between rows are not drawn.
        begin = row_end;
        while (begin < end && is_blank(*begin)) {
            ++begin;
        }
    }
    return rows;
}

} // namespace morvane::ui
