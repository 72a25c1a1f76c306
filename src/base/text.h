#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Decodes bytes as UTF-8, replacing each invalid sequence (its maximal subpart) by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The text as a log line or a terminal may show it: every control character (C0, DEL, C1) and
// every byte that is not UTF-8 is written as an escape ("\n", "\r", "\t", "\x1b", "\u0085"),
// so that a name from outside can neither start a line of its own nor move the cursor or
// change the terminal's colours. Everything else is kept as it is.
std::string printable_text(std::string_view text);

// Removes Unicode White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

// Bytes as lower-case hexadecimal digits, two per byte.
std::string hex_text(const unsigned char* bytes, std::size_t size);

// The pieces of `text` between separators (any of the bytes of `separators`), in order, empty
// ones kept: "a//b" gives "a", "", "b"; an empty text gives one empty piece.
std::vector<std::string_view> split_text(std::string_view text, std::string_view separators);

// The text as a Mac volume compares names: case folded and decomposed (NFD), so that "L" and
// "l", or "é" in one character and "e" with a combining accent, give the same key. Invalid
// UTF-8 is kept as it is.
std::string mac_volume_key(std::string_view text);

// The text as a search compares it: case folded, accents and other marks left out, so that
// "debit" finds "Débit". Invalid UTF-8 is kept as it is.
std::string search_key(std::string_view text);

// Full Unicode lower-case mapping of UTF-8 text (invalid bytes become U+FFFD).
// The longest start of `text` of at most `bytes` bytes that does not cut a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);

std::string to_lower(std::string_view text);

} // namespace morvane
