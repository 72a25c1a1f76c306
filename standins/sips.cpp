// Stand-in for macOS sips, as the launcher uses it:
//   sips -s format png -Z 128 ICON --out OUTPUT
// ICON is an .icns container or a PNG. From a container the largest PNG member is taken (the
// other member kinds are older bitmap formats that bundles of the suite do not need). The image
// is scaled down so that neither side exceeds 128 pixels, keeping its proportions, and written
// to OUTPUT as PNG. Any failure leaves no OUTPUT behind and exits 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

constexpr int max_side = 128;
// Larger images are refused before decoding: 4096² RGBA is already 64 MiB, and a forged header
// could otherwise ask for any amount of memory.
constexpr int largest_accepted_side = 4096;
// No genuine icon file comes near this; a larger one is not read into memory at all.
constexpr std::uintmax_t largest_accepted_file = 64u << 20;

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

struct Failure {
    std::string reason;
};

bool is_png(std::string_view bytes) {
    return bytes.substr(0, png_signature.size()) == png_signature;
}

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::optional<std::string> read_whole_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > largest_accepted_file) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) {
        return std::nullopt;
    }
    return bytes;
}

struct ImageInfo {
    int width = 0;
    int height = 0;
};

std::optional<ImageInfo> png_info(std::string_view png) {
    if (!is_png(png) || png.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    ImageInfo info;
    int channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                               static_cast<int>(png.size()), &info.width, &info.height,
                               &channels) ||
        info.width <= 0 || info.height <= 0) {
        return std::nullopt;
    }
    return info;
}

// The PNG to convert: the file itself, or the container member with the most pixels. A
// container whose member lengths do not add up is refused as a whole rather than read in part,
// since a cut-off file says nothing reliable about what it held.
std::variant<std::string_view, Failure> choose_png(std::string_view file) {
    if (is_png(file)) {
        return file;
    }
    if (file.size() < 8 || file.substr(0, 4) != "icns") {
        return Failure{"not an icns or PNG file"};
    }
    const std::uint32_t total = big_endian_32(file, 4);
    if (total < 8 || total > file.size()) {
        return Failure{"icns length does not match the file"};
    }
    std::string_view best;
    std::uint64_t best_pixels = 0;
    std::size_t at = 8;
    while (at < total) {
        if (total - at < 8) {
            return Failure{"icns member header cut short"};
        }
        const std::uint32_t length = big_endian_32(file, at + 4);
        if (length < 8 || length > total - at) {
            return Failure{"icns member length out of bounds"};
        }
        const std::string_view data = file.substr(at + 8, length - 8);
        if (const auto info = png_info(data)) {
            const auto pixels = static_cast<std::uint64_t>(info->width) * info->height;
            if (pixels > best_pixels) {
                best = data;
                best_pixels = pixels;
            }
        }
        at += length;
    }
    if (best.empty()) {
        return Failure{"icns holds no PNG image"};
    }
    return best;
}

std::optional<Failure> convert(const char* icon, const char* output) {
    const std::optional<std::string> file = read_whole_file(icon);
    if (!file) {
        return Failure{"cannot read the icon file"};
    }
    const auto chosen = choose_png(*file);
    if (const auto* failure = std::get_if<Failure>(&chosen)) {
        return *failure;
    }
    const std::string_view png = std::get<std::string_view>(chosen);
    const std::optional<ImageInfo> info = png_info(png);
    if (!info) {
        return Failure{"unreadable PNG header"};
    }
    if (info->width > largest_accepted_side || info->height > largest_accepted_side) {
        return Failure{"image too large"};
    }

    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                              static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (!pixels) {
        return Failure{std::string("cannot decode the image: ") + stbi_failure_reason()};
    }
    if (width != info->width || height != info->height) {
        stbi_image_free(pixels);
        return Failure{"image size changed while decoding"};
    }

    int out_width = width;
    int out_height = height;
    if (width > max_side || height > max_side) {
        // Rounded to the nearest pixel, and never below one so that a thin strip survives.
        if (width >= height) {
            out_width = max_side;
            out_height =
                static_cast<int>((static_cast<long>(height) * max_side + width / 2) / width);
        } else {
            out_height = max_side;
            out_width =
                static_cast<int>((static_cast<long>(width) * max_side + height / 2) / height);
        }
        out_width = out_width < 1 ? 1 : out_width;
        out_height = out_height < 1 ? 1 : out_height;
    }

    std::vector<unsigned char> scaled;
    const unsigned char* result = pixels;
    if (out_width != width || out_height != height) {
        scaled.resize(static_cast<std::size_t>(out_width) * out_height * 4);
        if (!stbir_resize_uint8(pixels, width, height, 0, scaled.data(), out_width, out_height, 0,
                                4)) {
            stbi_image_free(pixels);
            return Failure{"cannot scale the image"};
        }
        result = scaled.data();
    }

    const int written = stbi_write_png(output, out_width, out_height, 4, result, out_width * 4);
    stbi_image_free(pixels);
    if (!written) {
        std::remove(output);
        return Failure{"cannot write the output file"};
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const auto is = [&](int index, const char* expected) {
        return std::strcmp(argv[index], expected) == 0;
    };
    if (argc != 9 || !is(1, "-s") || !is(2, "format") || !is(3, "png") || !is(4, "-Z") ||
        !is(5, "128") || !is(7, "--out")) {
        std::fprintf(stderr, "usage: sips -s format png -Z 128 ICON --out OUTPUT\n");
        return 64;
    }
    if (const std::optional<Failure> failure = convert(argv[6], argv[8])) {
        std::fprintf(stderr, "sips: %s: %s\n", argv[6], failure->reason.c_str());
        return 1;
    }
    return 0;
}
