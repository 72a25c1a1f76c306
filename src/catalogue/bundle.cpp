#include "catalogue/bundle.h"

#include "app/files.h"
#include "app/path_rules.h"
#include "app/text.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <string_view>
#include <system_error>

namespace morvane {
namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// The bytes of a string value, unchanged; nothing when the key is missing or holds another type.
std::optional<std::string> string_value(plist_t dict, const char* key) {
    const plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    if (!bytes) {
        return std::string();
    }
    return std::string(bytes, static_cast<std::size_t>(length));
}

PlistHandle parse_info_plist(const fs::path& plist_path) {
    // The scan runs on the frame-loop thread: opening a FIFO or a device planted in a bundle
    // would block it, so only regular files are read.
    const Result<std::string> content = read_regular_file(plist_path);
    if (!content || content->size() > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_memory(content->data(), static_cast<std::uint32_t>(content->size()), &root);
    return PlistHandle(root);
}

std::optional<fs::path> icon_path(const fs::path& bundle, std::string name) {
    constexpr std::string_view suffix = ".icns";
    if (name.size() < suffix.size() || !std::string_view(name).ends_with(suffix)) {
        name += suffix;
    }
    // The value comes from the bundle: a "/" or ".." in it could point anywhere on the disk,
    // and an absolute value would even replace the whole path when joined.
    if (!is_safe_file_name(name)) {
        return std::nullopt;
    }
    fs::path path = bundle / "Contents" / "Resources" / name;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<BundleInfo> read_bundle_info(const fs::path& bundle) {
    const PlistHandle root = parse_info_plist(bundle / "Contents" / "Info.plist");
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        return std::nullopt;
    }
    const plist_t dict = root.get();
    auto bundle_id = string_value(dict, "CFBundleIdentifier");
    if (!bundle_id) {
        return std::nullopt;
    }

    BundleInfo info;
    info.bundle_id = std::move(*bundle_id);
    // Users rename apps in the Finder and expect the new name; CFBundleName is only a fallback.
    if (const auto stem = file_stem(bundle)) {
        info.name = utf8_lossy(*stem);
    } else if (auto bundle_name = string_value(dict, "CFBundleName")) {
        info.name = std::move(*bundle_name);
    } else {
        return std::nullopt;
    }
    // An empty short version is still the one the developer chose: CFBundleVersion is a build
    // number and must not stand in for it.
    if (auto version = string_value(dict, "CFBundleShortVersionString")) {
        info.version = std::move(*version);
    } else if (auto build = string_value(dict, "CFBundleVersion")) {
        info.version = std::move(*build);
    }
    if (auto executable = string_value(dict, "CFBundleExecutable")) {
        info.executable = std::move(*executable);
    }
    if (auto icon = string_value(dict, "CFBundleIconFile")) {
        info.icon_file = icon_path(bundle, std::move(*icon));
    }
    return info;
}

} // namespace morvane
