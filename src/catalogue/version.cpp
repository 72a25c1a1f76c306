#include "catalogue/version.h"

#include <limits>

namespace morvane {
namespace {

bool is_separator(char c) {
    return c == '.' || c == '-' || c == ' ';
}

// A piece that is not a plain number counts as 0, so "beta" or "rc1" never outranks a release.
std::uint64_t piece_value(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return 0;
    }
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return 0;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::vector<std::uint64_t> parse_version(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || is_separator(text[at])) {
            numbers.push_back(piece_value(text.substr(start, at - start)));
            start = at + 1;
        }
    }
    return numbers;
}

bool is_newer_version(std::string_view source, std::string_view installed) {
    // Lexicographic order on the lists: a longer list that extends the other one is greater,
    // which makes "1.2.0" newer than "1.2".
    return parse_version(installed) < parse_version(source);
}

} // namespace morvane
