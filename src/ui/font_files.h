#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ui {

// A font file's bytes, read once and shared by every size the atlas is built at.
using FontBytes = std::shared_ptr<const std::string>;

// The largest font file read: the biggest system fonts with every script hold about 25 MB.
inline constexpr std::uintmax_t max_font_file_size = 64 * 1024 * 1024;

// Whether the bytes form a font the toolkit can load: a TrueType or OpenType font (or the first
// font of a collection) whose tables all lie inside the bytes, with the tables the rasteriser
// needs. A truncated file or another kind of file is refused, so it never reaches the toolkit,
// which would stop the process on it.
bool is_usable_font(std::string_view bytes);

// The whole content of a regular font file that `is_usable_font` accepts; nothing when the file
// is missing, unreadable, larger than the cap or not a usable font.
std::optional<FontBytes> read_font_file(const std::filesystem::path& path);

// The first candidate that `read_font_file` accepts: a damaged font is passed over like a
// missing one.
std::optional<FontBytes> first_usable_font(const std::vector<std::filesystem::path>& candidates);

} // namespace morvane::ui
