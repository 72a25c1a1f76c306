#include "enligne/server.h"

#include "app/paths.h"
#include "base/embedded_data.h"
#include "base/text.h"
#include "install/tools.h"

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

std::string server_url(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || is_unreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return server_settings().base_url + "/" + encoded;
}

fs::path online_cache_dir() {
    return cache_dir() / "en_ligne";
}

Status curl_download(std::string_view url, const fs::path& output) {
    if (output.has_parent_path()) {
        std::error_code error;
        fs::create_directories(output.parent_path(), error);
        if (error) {
            return Fail{"Cache : " + error.message()};
        }
    }
    const Result<ToolOutput> curl = run_tool(tools::download(output, url));
    if (!curl) {
        return Fail{"curl : " + curl.error()};
    }
    const std::string status = tool_text(curl->stdout_bytes);
    if (status.empty() || status == "000") {
        return Fail{"Serveur Morvane injoignable (connexion internet ?)."};
    }
    if (status == "200") {
        return success();
    }
    if (status == "404") {
        return Fail{"Fichier absent du serveur Morvane (catalogue à republier ?)."};
    }
    return Fail{"Serveur Morvane : réponse HTTP " + status + "."};
}

} // namespace morvane
