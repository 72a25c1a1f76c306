/*
 * Holds the server's address and the publisher's key, and builds the URLs of the server's files.
 * Settings put by set_server_settings replace the embedded ones as a whole. The settings are read
 * again for each server_url, so a change applies from the next URL on.
 */
#include "enligne/server_settings.h"

#include "base/embedded_data.h"
#include "base/text.h"

#include <mutex>
#include <optional>

namespace morvane {
namespace {

std::mutex settings_lock;
std::optional<ServerSettings> settings_override;

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

ServerSettings server_settings() {
    std::lock_guard guard(settings_lock);
    if (settings_override) {
        return *settings_override;
    }
    return {std::string(trim_white_space(embedded::server_base_url())),
            std::string(embedded::publisher_key())};
}

void set_server_settings(ServerSettings settings) {
    std::lock_guard guard(settings_lock);
    settings_override = std::move(settings);
}

std::string file_url(std::string_view base_url, std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded(base_url);
    encoded += '/';
    for (const char c : path) {
        // A plain char may be negative, and its shift would then index before the start of hex.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || is_unreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // High four bits first: a space, 0x20, becomes %20, and "é", two bytes in UTF-8,
            // becomes %C3%A9.
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string server_url(std::string_view path) {
    return file_url(server_settings().base_url, path);
}

} // namespace morvane
