/*
 * Keeps one bit per Unicode code point to record which characters the font atlas needs. The
 * constructor sets the base ranges; add() decodes UTF-8 text and sets the bit of each new
 * character until the cap on extras is reached, and its result tells the caller whether the set
 * grew. ranges() turns the bits back into ranges, and for_each_text_in_use() walks the window's
 * state to hand its texts to a visitor.
 */
#include "ui/model/glyph_set.h"

#include "app/paths.h"
#include "base/path_rules.h"

namespace morvane::ui {
namespace {

constexpr char32_t last_code = 0x10FFFF;
constexpr char32_t replacement = 0xFFFD;

// Decodes one UTF-8 character at `at` and moves past it; an invalid sequence gives U+FFFD and
// moves by one byte.
char32_t next_code(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte gives the length. A stray continuation byte (0x80 to 0xBF) gets length 1, and
    // the test below also stops a sequence cut off by the end of the text before its missing bytes
    // are read.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) {
        ++at;
        return lead < 0x80 ? lead : replacement;
    }
    // Keeps the lead's payload bits: for "é" (C3 A9), 0xC3 & 0x1F is 3, then 3 << 6 | 0x29 gives
    // 0xE9.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return replacement;
        }
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The continuation bytes have been checked, so the sequence is passed whole even when its
    // value is refused: an overlong form or a surrogate gives a single U+FFFD.
    at += length;
    if (code < smallest[length] || code > last_code || (code >= 0xD800 && code <= 0xDFFF)) {
        return replacement;
    }
    return code;
}

} // namespace

const std::vector<CodeRange>& base_glyph_ranges() {
    static const std::vector<CodeRange> ranges = {
        {0x0020, 0x024F}, // Latin and its supplements
        {0x2000, 0x206F}, // general punctuation: … — ’ « »
        {0x2190, 0x21FF}, // arrows: →
        {0xFFFD, 0xFFFD}, // the replacement sign
    };
    return ranges;
}

GlyphSet::GlyphSet() : bits_((last_code + 1) / 64, 0) {
    for (const auto& [first, last] : base_glyph_ranges()) {
        for (char32_t code = first; code <= last; ++code) {
            bits_[code / 64] |= std::uint64_t{1} << (code % 64);
        }
    }
}

bool GlyphSet::contains(char32_t code) const {
    return code <= last_code && (bits_[code / 64] >> (code % 64) & 1) != 0;
}

bool GlyphSet::insert(char32_t code) {
    // The replacement sign is in the base, so it never uses up an extra. At the cap a new
    // character stays out and the result is false, so add() reports no growth for it.
    if (contains(code) || code < 0x20 || extra_ >= max_extra) {
        return false;
    }
    bits_[code / 64] |= std::uint64_t{1} << (code % 64);
    ++extra_;
    return true;
}

bool GlyphSet::add(std::string_view text) {
    bool added = false;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at; // ASCII is always in the base
            continue;
        }
        // insert() must run each time: a short-circuiting || would stop moving `at` after the
        // first new character.
        added |= insert(next_code(text, at));
    }
    return added;
}

std::vector<CodeRange> GlyphSet::ranges() const {
    std::vector<CodeRange> ranges;
    for (std::size_t word = 0; word < bits_.size(); ++word) {
        if (bits_[word] == 0) {
            continue;
        }
        for (char32_t code = static_cast<char32_t>(word * 64); code < (word + 1) * 64; ++code) {
            if (!contains(code)) {
                continue;
            }
            // Ranges also join across words: once U+0250 is added, the base range 0x20 to 0x24F
            // ends at 0x250.
            if (!ranges.empty() && ranges.back().second + 1 == code) {
                ranges.back().second = code;
            } else {
                ranges.emplace_back(code, code);
            }
        }
    }
    return ranges;
}

void for_each_text_in_use(const App& app, const std::function<void(std::string_view)>& visit) {
    for (const AppEntry& entry : app.apps) {
        visit(entry.name);
        visit(entry.category);
        visit(entry.description);
        visit(entry.version);
        visit(entry.whats_new);
    }
    for (const auto& [id, installed] : app.installed) {
        visit(path_text(installed.path));
        visit(installed.version);
    }
    for (const fs::path& folder : app.sources) {
        visit(path_text(folder));
    }
    if (app.source_dir) {
        visit(path_text(*app.source_dir));
    }
    visit(path_text(app.install_dir));
    visit(path_text(personal_suite_dir())); // where apps go when the install folder cannot be used
    if (app.status) {
        visit(app.status->text);
    }
    visit(app.search);
    app.tasks.with([&](const TaskMap& tasks) {
        for (const auto& [id, message] : tasks) {
            visit(message.text);
        }
    });
    app.online_catalogue.with([&](const OnlineCatalogue& catalogue) {
        if (catalogue.error) {
            visit(*catalogue.error);
        }
    });
}

} // namespace morvane::ui
