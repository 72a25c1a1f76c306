#pragma once

#include <cstdint>

// The launcher's colours, opaque sRGB as 0xRRGGBB.
namespace morvane::palette {

inline constexpr std::uint32_t panel = 0x17171C;
inline constexpr std::uint32_t card = 0x22222A;
inline constexpr std::uint32_t card_border = 0x34343E; // also secondary buttons
inline constexpr std::uint32_t hovered_border = 0x4A4A56;
inline constexpr std::uint32_t text = 0xECECF0;
inline constexpr std::uint32_t secondary_text = 0xA3A3AE;
inline constexpr std::uint32_t accent = 0xF5B342; // updates, primary buttons
inline constexpr std::uint32_t on_accent = 0x000000;
inline constexpr std::uint32_t success = 0x4ADE9A;
inline constexpr std::uint32_t error = 0xFF7A7A;

} // namespace morvane::palette
