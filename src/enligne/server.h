#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

// Where the distribution server is and whose signature its catalogue must carry. Both are
// settings of the build; tests put their own.
struct ServerSettings {
    std::string base_url;      // https://…, without a trailing "/"
    std::string publisher_key; // 64 hexadecimal digits and a line break
};
ServerSettings server_settings();
void set_server_settings(ServerSettings settings);

// The URL of a file of the server: each "/"-separated segment percent-encoded.
std::string server_url(std::string_view path);

// The launcher's cache folder for what comes from the server.
fs::path online_cache_dir();

// Downloads one URL into one file with curl; success only for HTTP 200, otherwise a French text.
// The file is left as curl wrote it, whatever happens: the caller verifies it.
Status curl_download(std::string_view url, const fs::path& output);

} // namespace morvane
