#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::testing {

namespace fs = std::filesystem;

enum class PlistFormat { Xml, Binary };

// A shell script that stays alive until it is asked to quit, like a real app would.
inline constexpr std::string_view waiting_script =
    "#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.1; done\n";

// What a fake .app bundle holds; a missing optional value leaves its Info.plist key out.
struct FakeBundle {
    std::string bundle_id = "com.quelbrin.outil";
    std::optional<std::string> short_version = "1.0";
    std::optional<std::string> build_version;
    std::optional<std::string> bundle_name;
    std::optional<std::string> executable = "Outil";
    std::string script = std::string(waiting_script);
    std::optional<std::string> icon_file;
    bool write_icon = true; // writes Contents/Resources/<icon>.icns when icon_file is set
    PlistFormat format = PlistFormat::Xml;
    std::optional<std::string> minimum_system; // LSMinimumSystemVersion
};

// The Info.plist bytes for `fixture`.
std::string info_plist_bytes(const FakeBundle& fixture);

// Creates folder/name (e.g. "Outil.app") with its Info.plist, executable (mode 0755) and icon,
// and returns the bundle's path. The icon file is named the way the launcher resolves it.
fs::path make_fake_bundle(const fs::path& folder, std::string_view name,
                          const FakeBundle& fixture = {});

// Replaces a bundle's Contents/Info.plist with raw bytes, for unreadable-plist cases.
void write_info_plist(const fs::path& bundle, std::string_view bytes);

// A PNG image of one plain colour.
std::string png_bytes(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// An .icns container holding `png` as its single "ic07" member.
std::string icns_bytes(std::string_view png);

} // namespace morvane::testing
