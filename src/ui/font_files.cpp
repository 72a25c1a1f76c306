/*
 * Decides whether bytes can be handed to stb_truetype, which takes a bare pointer with no length
 * and so cannot notice where the data ends. is_usable_font finds the table directory, checks that
 * every table lies inside the bytes, then checks the required tables before letting stb parse
 * them. read_font_file applies this to a single file under a size limit, and first_usable_font
 * walks a list until one file passes.
 */
#include "ui/font_files.h"

#include "base/files.h"

#include <array>
#include <cstdint>
#include <stb/stb_truetype.h>
#include <system_error>

namespace morvane::ui {
namespace {

// Packs a four-letter name in file byte order, so that it compares directly with Reader::u32:
// "cmap" becomes 0x636D6170.
constexpr std::uint32_t tag(std::string_view name) {
    std::uint32_t value = 0;
    for (char c : name) {
        value = value << 8 | static_cast<unsigned char>(c);
    }
    return value;
}

// Big-endian reads that say when the bytes end first.
struct Reader {
    std::string_view bytes;

    // Subtracting after the first test avoids the overflow that offset + length could have. With
    // 100 bytes, offset 90 and length 20, it compares 20 with 10 and refuses.
    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
    // Neither read checks bounds; callers must have covered the range with has first.
    std::uint32_t u32(std::uint64_t offset) const {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // Without the cast, a byte of 0x80 or more could be sign-extended and overwrite the
            // higher bits.
            value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
        }
        return value;
    }
    std::uint16_t u16(std::uint64_t offset) const {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) << 8 |
                                          static_cast<unsigned char>(bytes[offset + 1]));
    }
};

struct Table {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool present = false;
};

// Where the first font's table directory starts; nothing when the header is not a font's.
std::optional<std::uint64_t> first_font_offset(const Reader& font) {
    if (!font.has(0, 12)) {
        return std::nullopt;
    }
    const std::uint32_t version = font.u32(0);
    if (version == tag("ttcf")) {
        if (!font.has(0, 16) || font.u32(8) == 0) {
            return std::nullopt;
        }
        // A collection stores its first font's offset here. It is still unchecked, so
        // is_usable_font tests it before reading there.
        return font.u32(12);
    }
    if (version == 0x00010000 || version == tag("true") || version == tag("OTTO") ||
        version == tag("typ1")) {
        return 0;
    }
    return std::nullopt;
}

} // namespace

bool is_usable_font(std::string_view bytes) {
    const Reader font{bytes};
    const std::optional<std::uint64_t> start = first_font_offset(font);
    if (!start || !font.has(*start, 12)) {
        return false;
    }
    // The directory is a 12-byte header followed by 16 bytes per table: 10 tables need 172 bytes
    // from the start.
    const std::uint16_t table_count = font.u16(*start + 4);
    if (!font.has(*start + 12, std::uint64_t{16} * table_count)) {
        return false;
    }
    constexpr std::array<std::string_view, 8> required = {"cmap", "head", "hhea", "hmtx",
                                                          "maxp", "loca", "glyf", "CFF "};
    std::array<Table, required.size()> tables{};
    for (std::uint16_t i = 0; i < table_count; ++i) {
        // A record holds its tag at 0, its offset at 8 and its length at 12. The offset counts
        // from the start of the file, even inside a collection.
        const std::uint64_t record = *start + 12 + std::uint64_t{16} * i;
        const Table table{font.u32(record + 8), font.u32(record + 12), true};
        if (!font.has(table.offset, table.length)) {
            return false; // a truncated file: its last tables run past the end
        }
        for (std::size_t r = 0; r < required.size(); ++r) {
            if (font.u32(record) == tag(required[r])) {
                tables[r] = table;
            }
        }
    }
    // These names bind by position, so they must keep the order of the required array.
    const auto& [cmap, head, hhea, hmtx, maxp, loca, glyf, cff] = tables;
    // Outlines come either from glyf together with loca, or from CFF alone.
    if (!cmap.present || !head.present || !hhea.present || !hmtx.present || !maxp.present ||
        (!(glyf.present && loca.present) && !cff.present)) {
        return false;
    }
    // The fixed parts the rasteriser reads without looking at the lengths.
    if (head.length < 54 || font.u32(head.offset + 12) != 0x5F0F3CF5 || hhea.length < 36 ||
        maxp.length < 6 || cmap.length < 4 ||
        cmap.length < 4 + std::uint64_t{8} * font.u16(cmap.offset + 2)) {
        return false;
    }
    // The length test above has already covered these records. Each holds its subtable's offset at
    // byte 4, relative to cmap, and that offset must fall inside the table.
    for (std::uint16_t i = 0; i < font.u16(cmap.offset + 2); ++i) {
        if (font.u32(cmap.offset + 4 + 8 * i + 4) >= cmap.length) {
            return false;
        }
    }
    stbtt_fontinfo info;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // stb must find the first font at the same offset as the checks did, otherwise they covered a
    // different directory. The info is discarded; only the success of parsing matters.
    return stbtt_GetFontOffsetForIndex(data, 0) == static_cast<int>(*start) &&
           stbtt_InitFont(&info, data, static_cast<int>(*start)) != 0;
}

std::optional<FontBytes> read_font_file(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Tested before reading so that an oversized file is never loaded, and again on the bytes
    // read, since the file can change in between.
    if (error || size > max_font_file_size) {
        return std::nullopt;
    }
    Result<std::string> bytes = read_regular_file(path);
    if (!bytes || bytes->size() > max_font_file_size || !is_usable_font(*bytes)) {
        return std::nullopt;
    }
    return std::make_shared<const std::string>(std::move(*bytes));
}

// Order is preference: later candidates are not read once one passes. Unreadable or unsuitable
// files are skipped silently, and an empty list gives nothing.
std::optional<FontBytes> first_usable_font(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        if (std::optional<FontBytes> bytes = read_font_file(candidate)) {
            return bytes;
        }
    }
    return std::nullopt;
}

} // namespace morvane::ui
