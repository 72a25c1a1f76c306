/*
 * Normalizes a publisher's release text and shortens it for display. bounded_whats_new builds a
 * cleaned copy, then passes it to cut from its first visible line on; whats_new_preview calls cut
 * directly, so it relies on text cleaned beforehand.
 */
#include "catalogue/whats_new.h"

#include "base/text.h"

#include <cstddef>

namespace morvane {
namespace {

constexpr std::string_view ellipsis = "…";

// At most `lines` lines and `bytes` bytes of the text, with "…" where it was cut.
std::string cut(std::string_view text, std::size_t lines, std::size_t bytes) {
    std::size_t end = 0;
    for (std::size_t line = 0; line < lines && end < text.size(); ++line) {
        const std::size_t next = text.find('\n', end);
        end = next == std::string_view::npos ? text.size() : next + 1;
    }
    std::string_view kept = text.substr(0, end);
    if (kept.size() > bytes) {
        kept = utf8_prefix(kept, bytes);
    }
    // Only visible text left behind earns the ellipsis: "a\nb\n\n" cut at 2 lines gives "a\nb"
    // without it. The ellipsis comes on top of `bytes`.
    const bool more = text.substr(kept.size()).find_first_not_of(" \n") != std::string_view::npos;
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' ')) {
        kept.remove_suffix(1);
    }
    std::string result(kept);
    if (more) {
        result += ellipsis;
    }
    return result;
}

} // namespace

std::string bounded_whats_new(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and up) pass the test
        // against 0x20 below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            clean += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\t') {
            clean += ' ';
        } else if (c == '\n' || (c >= 0x20 && c != 0x7F)) {
            clean += static_cast<char>(c);
        }
    }
    // From the line of the first character shown: blank lines before it are dropped.
    const std::size_t first = clean.find_first_not_of(" \n");
    if (first == std::string::npos) {
        return {};
    }
    // Keeps the first line's indentation: in "\n\n  Note", first is 4 and line_start 1, so the
    // body begins at 2.
    const std::size_t line_start = clean.rfind('\n', first);
    const std::string_view body =
        std::string_view(clean).substr(line_start == std::string::npos ? 0 : line_start + 1);
    return cut(body, 60, 4000);
}

std::string whats_new_preview(std::string_view text) {
    return cut(text, 8, 400);
}

} // namespace morvane
