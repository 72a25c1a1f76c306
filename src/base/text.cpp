/*
 * Cleans, compares, trims and cuts UTF-8 text that may hold invalid bytes. The functions that go
 * character by character rely on decode_one, which consumes at least one byte per call, so their
 * loops end on any input. The comparison keys go through utf8proc instead and fall back to the
 * original bytes when it reports an error. Functions that return views point into the caller's
 * text, which must outlive them.
 */
#include "base/text.h"

#include <cstdlib>
#include <utf8proc.h>
#include <vector>

namespace morvane {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

struct Decoded {
    char32_t code_point; // replacement_character when the sequence is invalid
    bool valid;
    std::size_t length; // bytes consumed, at least 1
};

bool in(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Decodes one sequence at `at`; an invalid one consumes its maximal subpart, as the Unicode
// standard recommends, so every error yields exactly one replacement character.
Decoded decode_one(std::string_view bytes, std::size_t at) {
    // The caller must pass an `at` inside the text; only the bytes after the lead are checked
    // against the end.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
        return {lead, true, 1};
    }
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    char32_t code_point = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; they end up in
    // the invalid branch with stray continuation bytes and leads above F4.
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (in(lead, 0xE0, 0xEF)) {
        length = 3;
        code_point = lead & 0x0F;
        // Narrows the second byte: after E0, a value below A0 would be an overlong form of a code
        // point under 0x800; after ED, one above 9F would be a surrogate.
        if (lead == 0xE0) {
            second_low = 0xA0;
        } else if (lead == 0xED) {
            second_high = 0x9F;
        }
    } else if (in(lead, 0xF0, 0xF4)) {
        length = 4;
        code_point = lead & 0x07;
        // After F0, a second byte below 90 would encode something under 0x10000; after F4, one
        // above 8F would pass 0x10FFFF, the last code point.
        if (lead == 0xF0) {
            second_low = 0x90;
        } else if (lead == 0xF4) {
            second_high = 0x8F;
        }
    } else {
        return {replacement_character, false, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size()) {
            return {replacement_character, false, k};
        }
        const auto byte = static_cast<unsigned char>(bytes[at + k]);
        const bool fits = k == 1 ? in(byte, second_low, second_high) : in(byte, 0x80, 0xBF);
        // The byte that does not fit is not consumed, so it is decoded next as a possible lead: E2
        // 82 41 gives one invalid sequence of two bytes, then "A".
        if (!fits) {
            return {replacement_character, false, k};
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {code_point, true, length};
}

// Expects a code point of at most 0x10FFFF and does not check it. 0xE9 ("é") takes the two-byte
// branch and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::vector<char32_t> code_points(std::string_view bytes) {
    std::vector<char32_t> result;
    // Each code point uses at least one byte, so this capacity is enough for the whole text.
    result.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_one(bytes, at);
        result.push_back(d.code_point);
        at += d.length;
    }
    return result;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_cased(char32_t c) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    if (category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL ||
        category == UTF8PROC_CATEGORY_LT) {
        return true;
    }
    // Finds cased characters outside the letter categories, such as the Roman numeral U+2160,
    // whose lower case is U+2170.
    const auto cp = static_cast<utf8proc_int32_t>(c);
    return utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp;
}

// Tells which characters ends_word looks through when it searches for a neighbouring letter:
// word-internal punctuation such as the apostrophe, combining marks, format characters and
// modifiers.
bool is_case_ignorable(char32_t c) {
    switch (c) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0xB7:
    case 0x387:
    case 0x5F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
        return true;
    default:
        break;
    }
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME ||
           category == UTF8PROC_CATEGORY_CF || category == UTF8PROC_CATEGORY_LM ||
           category == UTF8PROC_CATEGORY_SK;
}

// The Final_Sigma condition: a capital sigma that ends a word lower-cases to final sigma.
bool ends_word(const std::vector<char32_t>& text, std::size_t at) {
    bool cased_before = false;
    // Looks back to the nearest character that is not ignorable. A sigma alone, or just after a
    // space, has no cased letter before it and so does not count as final.
    for (std::size_t i = at; i-- > 0;) {
        if (!is_case_ignorable(text[i])) {
            cased_before = is_cased(text[i]);
            break;
        }
    }
    if (!cased_before) {
        return false;
    }
    // Looks ahead in the same way: a cased letter means the word goes on, anything else ends it,
    // and so does reaching the end of the text.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (!is_case_ignorable(text[i])) {
            return !is_cased(text[i]);
        }
    }
    return true;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a starting size: a single invalid byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_one(bytes, at);
        if (d.valid) {
            out.append(bytes.substr(at, d.length));
        } else {
            append_utf8(out, replacement_character);
        }
        at += d.length;
    }
    return out;
}

std::string printable_text(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode_one(text, at);
        const char32_t c = d.code_point;
        // Validity must be tested too, because an invalid sequence carries U+FFFD as its code
        // point and would pass for printable. A U+FFFD really present in the text is kept.
        if (d.valid && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) {
            out.append(text.substr(at, d.length));
        } else if (d.valid && c == '\n') {
            out += "\\n";
        } else if (d.valid && c == '\r') {
            out += "\\r";
        } else if (d.valid && c == '\t') {
            out += "\\t";
        } else if (d.valid && c >= 0x80) {
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            // A C0 control, DEL, or each byte of an invalid sequence.
            for (std::size_t k = 0; k < d.length; ++k) {
                const auto byte = static_cast<unsigned char>(text[at + k]);
                out += "\\x";
                out += digits[byte >> 4];
                out += digits[byte & 0xF];
            }
        }
        at += d.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_one(bytes, at);
        if (!d.valid) {
            return false;
        }
        at += d.length;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode_one(text, begin);
        // An invalid byte counts as content, so trimming stops there and leaves it in place.
        if (!d.valid || !is_white_space(d.code_point)) {
            break;
        }
        begin += d.length;
    }
    // Finds the end by going forward, moving `end` past each character that is not white space.
    // For "a b " it becomes 1, then 3, and the last space leaves it there. Text made only of white
    // space gives an empty view.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const Decoded d = decode_one(text, at);
        at += d.length;
        if (!d.valid || !is_white_space(d.code_point)) {
            end = at;
        }
    }
    return text.substr(begin, end - begin);
}

std::string to_lower(std::string_view text) {
    // Decodes everything first because the form of a sigma depends on the characters on both sides
    // of it.
    const std::vector<char32_t> cps = code_points(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        } else if (c ==
                   0x130) { // capital I with dot above: the one unconditional two-letter mapping
            // Written by hand, as utf8proc_tolower returns a single code point and this needs two:
            // "i" and the combining dot U+0307.
            out.append("i\xCC\x87");
        } else if (c == 0x3A3) {
            // "ΟΔΟΣ" ends in final sigma, U+03C2; a sigma inside a word becomes U+03C3.
            append_utf8(out, ends_word(cps, i) ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out,
                        static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
    }
    return out;
}

namespace {

std::string mapped(std::string_view text, int options) {
    utf8proc_uint8_t* folded = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &folded,
                     static_cast<utf8proc_option_t>(options));
    // A negative length is an error code, for instance for invalid UTF-8; the unchanged text then
    // serves as the key.
    if (length < 0) {
        return std::string(text);
    }
    // utf8proc allocates the result with malloc, so it is copied into a string and then released
    // with free, not delete.
    std::string key(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
    std::free(folded);
    return key;
}

} // namespace

// Accents stay significant here, and without UTF8PROC_COMPAT a circled "1" stays distinct from a
// plain one; search_key ignores both differences.
std::string mac_volume_key(std::string_view text) {
    return mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD);
}

// Decomposition splits "é" into "e" and a combining accent, which UTF8PROC_STRIPMARK can then
// remove.
std::string search_key(std::string_view text) {
    return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD |
                            UTF8PROC_STRIPMARK);
}

std::string hex_text(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<std::string_view> split_text(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        // After a trailing separator `start` equals the size, which is still a valid position, so
        // the next pass adds a last empty piece.
        start = end + 1;
    }
}

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t cut = bytes;
    // `cut` indexes the first byte left out. If that is a continuation byte, the cut falls inside
    // a character and moves back to its lead: "é" limited to one byte gives an empty view.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

} // namespace morvane
