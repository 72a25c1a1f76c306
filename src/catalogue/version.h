#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvane {

// Splits at '.', '-' and ' '; each piece is a number ("+" and digits) or 0. Never empty.
std::vector<std::uint64_t> parse_version(std::string_view text);

// True when `source` is strictly greater than `installed`.
bool is_newer_version(std::string_view source, std::string_view installed);

} // namespace morvane
