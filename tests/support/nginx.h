#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the tests' nginx servers share: certificates made for the occasion, a configuration
// whose every file lives in the server's own folder, and its access log read back.
namespace morvane::testing {

namespace fs = std::filesystem;

// A port nothing listens on now, picked by the system.
int free_port();

// A certificate authority in `folder` (ca.crt, ca.key).
void make_certificate_authority(const fs::path& folder);

// A certificate for 127.0.0.1 and "localhost" in `folder` (server.crt, server.key), signed by the
// authority in `authority`.
void make_server_certificate(const fs::path& folder, const fs::path& authority);

// The start of a configuration whose pid, logs and temporary files are in `folder`, up to and
// including the opening of its http block.
std::string nginx_config_head(const fs::path& folder);

// Starts nginx on `folder`/nginx.conf, and stops it.
void start_nginx(const fs::path& folder);
void stop_nginx(const fs::path& folder);

// Each request an access log holds: its path, status and the body bytes sent.
struct ServedRequest {
    std::string path;
    int status = 0;
    std::uint64_t body_bytes = 0;
};
std::vector<ServedRequest> read_access_log(const fs::path& log);

} // namespace morvane::testing
