/*
 * Builds app bundles on disk out of generated bytes. make_fake_bundle writes the property list
 * first, then the executable and the icon when the fixture asks for them. The property list comes
 * from libplist, and the icon is a one-colour PNG encoded in memory by png_bytes, then wrapped by
 * icns_bytes. The byte builders touch no file, so a test can also use them alone.
 */
#include "support/fake_bundle.h"

#include "support/isolated_test.h"

#include <memory>
#include <plist/plist.h>
#include <stb_image_write.h>
#include <stdexcept>
#include <vector>

namespace morvane::testing {
namespace {

// An empty string still writes the key with an empty value; only a missing optional leaves it out.
// The dictionary takes ownership of the new node.
void set_string(plist_t dict, const char* key, const std::optional<std::string>& value) {
    if (value) {
        plist_dict_set_item(dict, key, plist_new_string(value->c_str()));
    }
}

// Highest byte first, whatever the machine's own order: 0x00000110 is appended as 00 00 01 10.
void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// "Outil" becomes "Outil.icns", while "Outil.icns" stays as it is, so the property list may name
// the icon either way.
std::string icns_name(std::string name) {
    if (name.size() < 5 || !name.ends_with(".icns")) {
        name += ".icns";
    }
    return name;
}

} // namespace

std::string info_plist_bytes(const FakeBundle& fixture) {
    // Freeing the dictionary frees the nodes added to it, so this one owner covers every return.
    std::unique_ptr<void, decltype(&plist_free)> dict(plist_new_dict(), &plist_free);
    plist_dict_set_item(dict.get(), "CFBundleIdentifier",
                        plist_new_string(fixture.bundle_id.c_str()));
    set_string(dict.get(), "CFBundleShortVersionString", fixture.short_version);
    set_string(dict.get(), "CFBundleVersion", fixture.build_version);
    set_string(dict.get(), "CFBundleName", fixture.bundle_name);
    set_string(dict.get(), "CFBundleExecutable", fixture.executable);
    set_string(dict.get(), "CFBundleIconFile", fixture.icon_file);
    set_string(dict.get(), "CFBundlePackageType", std::string("APPL"));
    set_string(dict.get(), "LSMinimumSystemVersion", fixture.minimum_system);

    // libplist allocates the buffer and sets its length. The copy goes by that length because the
    // binary form can hold NUL bytes, and the buffer is then released by the function that matches
    // the encoder.
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (fixture.format == PlistFormat::Binary) {
        plist_to_bin(dict.get(), &bytes, &length);
        std::string result(bytes, length);
        plist_to_bin_free(bytes);
        return result;
    }
    plist_to_xml(dict.get(), &bytes, &length);
    std::string result(bytes, length);
    plist_to_xml_free(bytes);
    return result;
}

fs::path make_fake_bundle(const fs::path& folder, std::string_view name,
                          const FakeBundle& fixture) {
    const fs::path bundle = folder / name;
    write_info_plist(bundle, info_plist_bytes(fixture));
    if (fixture.executable) {
        const fs::path executable = bundle / "Contents" / "MacOS" / *fixture.executable;
        write_text(executable, fixture.script);
        // The mode can only be set once the file exists.
        fs::permissions(executable, fs::perms(0755));
    }
    // With icon_file set and write_icon false, the property list names an icon that the bundle
    // lacks.
    if (fixture.icon_file && fixture.write_icon) {
        write_text(bundle / "Contents" / "Resources" / icns_name(*fixture.icon_file),
                   icns_bytes(png_bytes(16, 16, 0xF5, 0xB3, 0x42)));
    }
    return bundle;
}

void write_info_plist(const fs::path& bundle, std::string_view bytes) {
    write_text(bundle / "Contents" / "Info.plist", bytes);
}

// Each pixel takes four bytes, red, green, blue and an opaque alpha, so a row is width * 4 bytes
// long: 64 for a 16-pixel icon.
std::string png_bytes(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), {r, g, b, 0xFF});
    }
    std::string png;
    // The encoder takes a plain function pointer, so the lambda captures nothing and receives the
    // string through the context pointer.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, pixels.data(), width * 4)) {
        throw std::runtime_error("PNG encoding failed");
    }
    return png;
}

// Both lengths count their own 8-byte header (4 of type, 4 of length). A 100-byte PNG gives a
// member length of 108 and a container length of 116.
std::string icns_bytes(std::string_view png) {
    const auto member_length = static_cast<std::uint32_t>(8 + png.size());
    std::string out = "icns";
    append_big_endian(out, 8 + member_length);
    out += "ic07";
    append_big_endian(out, member_length);
    out += png;
    return out;
}

} // namespace morvane::testing
