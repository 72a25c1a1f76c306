#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Where the distribution server is and whose signature its catalogue must carry. Both are
// settings of the build; tests put their own.
struct ServerSettings {
    std::string base_url;      // https://…, without a trailing "/"
    std::string publisher_key; // 64 hexadecimal digits and a line break
};
ServerSettings server_settings();
void set_server_settings(ServerSettings settings);

// The URL of a file below `base_url`: each "/"-separated segment of `path` percent-encoded.
std::string file_url(std::string_view base_url, std::string_view path);

// The URL of a file of the server.
std::string server_url(std::string_view path);

} // namespace morvane
