// Builds a sample "Morvane Tools" folder: a dozen apps of the suite with their Info.plist,
// a script that waits like a running app, and a drawn icon, plus a catalogue.json for the one
// app the launcher does not know. Pointing the launcher at it shows a full window at once.
//
//     make_demo_suite FOLDER
//
// FOLDER is deleted and rebuilt, so versions and icons are always the ones written here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Colour {
    float r, g, b;
};

Colour hex(std::uint32_t value) {
    return {((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f,
            (value & 0xFF) / 255.0f};
}

Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// One tint per category, far enough apart that the side panel's groups read at a glance.
Colour category_colour(std::string_view category) {
    if (category == "Montage") {
        return hex(0x5B5FC7); // indigo
    }
    if (category == "Station") {
        return hex(0xD9822B); // amber
    }
    if (category == "Fichiers & disques") {
        return hex(0x2E9C8F); // teal
    }
    if (category == "Image & médias") {
        return hex(0xC8466B); // raspberry
    }
    return hex(0x6B7785); // slate
}

struct DemoApp {
    std::string_view name; // the bundle is "<name>.app", the executable "<name>"
    std::string_view bundle_id;
    std::string_view version;
    std::string_view category; // only picks the icon's tint; the launcher has its own tables
};

// Every id but the last comes from data/builtin_apps.tsv, so the launcher fills in the
// category and description itself; Gabarit gets them from the folder's catalogue.json.
constexpr DemoApp demo_apps[] = {
    {"Chutiers", "com.quelbrin.chutiers", "2.3.1", "Montage"},
    {"Timecode", "com.quelbrin.timecode", "1.4", "Montage"},
    {"Marqueurs", "com.quelbrin.marqueurs", "1.0", "Montage"},
    {"Avid Reset", "com.quelbrin.avidreset", "3.0.2", "Station"},
    {"Grand Ménage", "com.quelbrin.grandmenage", "1.2", "Station"},
    {"Nexis Mount", "com.quelbrin.nexismount", "2.1", "Fichiers & disques"},
    {"Copie Rushes", "com.quelbrin.copierushes", "4.0.1", "Fichiers & disques"},
    {"Débit Disque", "com.quelbrin.debitdisque", "1.1", "Fichiers & disques"},
    {"Archive Projet", "com.quelbrin.archiveprojet", "1.0.3", "Fichiers & disques"},
    {"Proxys", "com.quelbrin.proxys", "2.0", "Image & médias"},
    {"Info Média", "com.quelbrin.infomedia", "1.6", "Image & médias"},
    {"Photogrammes", "com.quelbrin.photogrammes", "1.3.2", "Image & médias"},
    {"Gabarit", "com.quelbrin.gabarit", "0.9", "Montage"},
};

// Copies already installed on the demo station, so that the window shows every state of a card:
// updates waiting, up to date, and a copy newer than the source's.
constexpr DemoApp demo_installed[] = {
    {"Chutiers", "com.quelbrin.chutiers", "2.2", "Montage"},
    {"Proxys", "com.quelbrin.proxys", "1.8", "Image & médias"},
    {"Timecode", "com.quelbrin.timecode", "1.4", "Montage"},
    {"Nexis Mount", "com.quelbrin.nexismount", "2.1", "Fichiers & disques"},
    {"Marqueurs", "com.quelbrin.marqueurs", "1.1", "Montage"},
};

// Chutiers and Proxys also say what their new version brings, with the table's category and
// description (an element of this file replaces the table's for its app).
constexpr std::string_view catalogue_json =
    R"({"apps": [{"bundle": "com.quelbrin.gabarit", "rubrique": "Montage", )"
    R"("description": "Crée des gabarits de projet et de séquence prêts à monter."},)"
    "\n"
    R"( {"bundle": "com.quelbrin.chutiers", "rubrique": "Montage", )"
    R"("description": "Nettoie les chutiers Avid : doublons, clips orphelins et médias hors )"
    R"(ligne.", "nouveautes": "Repère les clips orphelins des projets partagés sur le Nexis.\n)"
    R"(Le nettoyage d'un chutier de 5 000 clips prend deux fois moins de temps.\n)"
    R"(Les médias hors ligne sont listés par volume.\nCorrige l'oubli des sous-chutiers )"
    R"(verrouillés."},)"
    "\n"
    R"( {"bundle": "com.quelbrin.proxys", "rubrique": "Image & médias", )"
    R"("description": "Fabrique par lot des proxys légers à partir des rushes.", )"
    R"("nouveautes": "Proxys ProRes Proxy et DNxHR LB.\nGarde le timecode et le nom de bobine."}]})"
    "\n";

// SIGTERM only lands between two sleeps, so quitting takes up to a second, as a real app might.
constexpr std::string_view waiting_script =
    "#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 1; done\n";

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("écriture impossible : " + path.string());
    }
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string info_plist(const DemoApp& app) {
    std::unique_ptr<void, decltype(&plist_free)> dict(plist_new_dict(), &plist_free);
    const auto set = [&dict](const char* key, std::string_view value) {
        plist_dict_set_item(dict.get(), key, plist_new_string(std::string(value).c_str()));
    };
    set("CFBundleIdentifier", app.bundle_id);
    set("CFBundleName", app.name);
    set("CFBundleExecutable", app.name);
    set("CFBundleShortVersionString", app.version);
    set("CFBundleIconFile", "AppIcon");
    set("CFBundlePackageType", "APPL");
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dict.get(), &bytes, &length);
    std::string xml(bytes, length);
    plist_to_xml_free(bytes);
    return xml;
}

// The first code point of a UTF-8 word; the names are ours, so they are well formed.
char32_t first_code_point(std::string_view word) {
    const auto byte = [&word](std::size_t i) { return static_cast<unsigned char>(word[i]); };
    if (byte(0) < 0x80) {
        return byte(0);
    }
    if ((byte(0) & 0xE0) == 0xC0) {
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

// "Copie Rushes" → C R; a single-word name keeps one letter, which reads better at Dock size.
std::vector<char32_t> initials(std::string_view name) {
    std::vector<char32_t> letters;
    std::size_t start = 0;
    while (start < name.size() && letters.size() < 2) {
        const std::size_t end = std::min(name.find(' ', start), name.size());
        if (end > start) {
            letters.push_back(first_code_point(name.substr(start, end - start)));
        }
        start = end + 1;
    }
    return letters;
}

// A coverage mask at the sampling resolution, so the letters share the shape's supersampling.
struct Mask {
    int size = 0;
    std::vector<std::uint8_t> coverage;

    float at(int x, int y) const {
        if (x < 0 || y < 0 || x >= size || y >= size) {
            return 0;
        }
        return coverage[static_cast<std::size_t>(y) * size + x] / 255.0f;
    }
};

// Lays the letters out centred on the canvas: caps about 40 % of the icon high, narrowed when
// a wide pair such as "GM" would crowd the rounded corners.
std::optional<Mask> letters_mask(const std::string& font_data, const std::vector<char32_t>& letters,
                                 int canvas) {
    stbtt_fontinfo font;
    const auto* data = reinterpret_cast<const unsigned char*>(font_data.data());
    if (font_data.empty() || !stbtt_InitFont(&font, data, stbtt_GetFontOffsetForIndex(data, 0))) {
        return std::nullopt;
    }
    struct Placed {
        char32_t letter;
        int pen; // font units
        int bx0, by0, bx1, by1;
    };
    // The run's ink extent in font units, from each glyph's outline box and the advances.
    std::vector<Placed> placed;
    int pen = 0, left = 0, right = 0;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int code = static_cast<int>(letters[i]);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBox(&font, code, &x0, &y0, &x1, &y1);
        left = i == 0 ? pen + x0 : std::min(left, pen + x0);
        right = i == 0 ? pen + x1 : std::max(right, pen + x1);
        placed.push_back({letters[i], pen, 0, 0, 0, 0});
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font, code, &advance, &bearing);
        pen += advance;
        if (i + 1 < letters.size()) {
            pen += stbtt_GetCodepointKernAdvance(&font, code, static_cast<int>(letters[i + 1]));
        }
    }
    int hx0 = 0, hy0 = 0, hx1 = 0, cap_units = 0;
    stbtt_GetCodepointBox(&font, 'H', &hx0, &hy0, &hx1, &cap_units);
    const float scale = std::min(canvas * 0.40f / static_cast<float>(cap_units),
                                 canvas * 0.62f / static_cast<float>(std::max(1, right - left)));
    for (Placed& glyph : placed) {
        stbtt_GetCodepointBitmapBox(&font, static_cast<int>(glyph.letter), scale, scale, &glyph.bx0,
                                    &glyph.by0, &glyph.bx1, &glyph.by1);
    }
    // Centre on the cap height rather than the ink box, so accents (É) don't push letters down.
    const float origin_x = (canvas - (right - left) * scale) / 2 - left * scale;
    const float baseline = (canvas + cap_units * scale) / 2;

    Mask mask{canvas, std::vector<std::uint8_t>(static_cast<std::size_t>(canvas) * canvas)};
    for (const Placed& glyph : placed) {
        const int width = glyph.bx1 - glyph.bx0, height = glyph.by1 - glyph.by0;
        if (width <= 0 || height <= 0) {
            continue;
        }
        std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(width) * height);
        stbtt_MakeCodepointBitmap(&font, bitmap.data(), width, height, width, scale, scale,
                                  static_cast<int>(glyph.letter));
        const int ox = static_cast<int>(std::lround(origin_x + glyph.pen * scale)) + glyph.bx0;
        const int oy = static_cast<int>(std::lround(baseline)) + glyph.by0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int cx = ox + x, cy = oy + y;
                if (cx < 0 || cy < 0 || cx >= canvas || cy >= canvas) {
                    continue;
                }
                std::uint8_t& cell = mask.coverage[static_cast<std::size_t>(cy) * canvas + cx];
                cell = std::max(cell, bitmap[static_cast<std::size_t>(y) * width + x]);
            }
        }
    }
    return mask;
}

bool in_rounded_square(double x, double y, double min, double max, double radius) {
    if (x < min || x > max || y < min || y > max) {
        return false;
    }
    const double cx = std::clamp(x, min + radius, max - radius);
    const double cy = std::clamp(y, min + radius, max - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// A 128 × 128 PNG: a rounded square in the category's tint, lighter at the top, with the
// app's initials in white (or a white disc when the font is missing).
std::string icon_png(const DemoApp& app, const std::string& font_data) {
    constexpr int size = 128, samples = 4, canvas = size * samples;
    const Colour base = category_colour(app.category);
    const Colour top = mix(base, hex(0xFFFFFF), 0.22f), bottom = mix(base, hex(0x000000), 0.12f);
    const Colour white = hex(0xFFFFFF);
    const std::optional<Mask> letters = letters_mask(font_data, initials(app.name), canvas);
    const double margin = size * 0.08, radius = size * 0.2;

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
                    if (!in_rounded_square(px, py, margin, size - margin, radius)) {
                        continue;
                    }
                    const float t =
                        static_cast<float>((py - margin) / (size - 2 * margin)); // 0 top, 1 bottom
                    Colour c = mix(top, bottom, std::clamp(t, 0.0f, 1.0f));
                    float ink = 0;
                    if (letters) {
                        ink = letters->at(x * samples + sx, y * samples + sy);
                    } else {
                        const double dx = px - size / 2.0, dy = py - size / 2.0;
                        ink = dx * dx + dy * dy <= (size * 0.2) * (size * 0.2) ? 1.0f : 0.0f;
                    }
                    c = mix(c, white, ink);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += 1;
                }
            }
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            // Straight alpha: the colour is the mean over covered samples only.
            pixel[0] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * r / a)) : 0;
            pixel[1] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * g / a)) : 0;
            pixel[2] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * b / a)) : 0;
            pixel[3] = static_cast<std::uint8_t>(std::lround(255 * a / (samples * samples)));
        }
    }
    std::string png;
    const auto append = [](void* context, void* data, int length) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(length));
    };
    if (!stbi_write_png_to_func(append, &png, size, size, 4, pixels.data(), size * 4)) {
        throw std::runtime_error("encodage PNG impossible pour " + std::string(app.name));
    }
    return png;
}

void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Modern macOS reads a PNG stored under "ic07" as the 128-pixel image.
std::string icns_bytes(std::string_view png) {
    const auto member_length = static_cast<std::uint32_t>(8 + png.size());
    std::string out = "icns";
    append_big_endian(out, 8 + member_length);
    out += "ic07";
    append_big_endian(out, member_length);
    out += png;
    return out;
}

// Deleting a folder that holds anything but app bundles would make a typo in FOLDER costly.
void check_replaceable(const fs::path& folder) {
    if (!fs::exists(folder)) {
        return;
    }
    if (!fs::is_directory(folder)) {
        throw std::runtime_error(folder.string() + " existe et n'est pas un dossier");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path name = entry.path().filename();
        if (name.extension() != ".app" && name != "catalogue.json" && name != ".DS_Store") {
            throw std::runtime_error(folder.string() + " contient " + name.string() +
                                     " : ce n'est pas un dossier d'apps, il reste intact");
        }
    }
}

void make_bundle(const fs::path& folder, const DemoApp& app, const std::string& font_data) {
    const fs::path contents = folder / (std::string(app.name) + ".app") / "Contents";
    write_file(contents / "Info.plist", info_plist(app));
    const fs::path executable = contents / "MacOS" / app.name;
    write_file(executable, waiting_script);
    fs::permissions(executable, fs::perms(0755));
    write_file(contents / "Resources" / "AppIcon.icns", icns_bytes(icon_png(app, font_data)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage : %s DOSSIER [DOSSIER_INSTALLÉ]\n",
                     argc > 0 ? argv[0] : "make_demo_suite");
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        check_replaceable(folder);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string font_data = read_file(std::string(font_path)).value_or("");
        if (font_data.empty()) {
            std::fprintf(stderr, "police %s absente : icônes sans lettres\n", font_path.data());
        }
        for (const DemoApp& app : demo_apps) {
            make_bundle(folder, app, font_data);
        }
        write_file(folder / "catalogue.json", catalogue_json);
        std::printf("%zu apps dans %s\n", std::size(demo_apps), folder.c_str());
        // The station's own installs are made once: later runs keep what the user did there.
        if (argc == 3 && !fs::exists(argv[2])) {
            const fs::path installed = argv[2];
            fs::create_directories(installed);
            for (const DemoApp& app : demo_installed) {
                make_bundle(installed, app, font_data);
            }
            std::printf("%zu apps déjà installées dans %s\n", std::size(demo_installed),
                        installed.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
