/*
 * Runs nginx as a caching proxy in front of a test's HTTPS origin, on the shipped site
 * configuration with its local values swapped. The constructor does the work in one pass:
 * certificate, port, rewritten configuration, start; the destructor stops the server. The origin
 * must be built first, since its folder supplies the authority and its port the default upstream.
 */
#include "support/caching_mirror.h"

#include "support/isolated_test.h"

#include <stdexcept>

namespace morvane::testing {
namespace {

// Replaces a line the administrator adapts; the shipped file must still hold it.
void adapt(std::string& config, const std::string& shipped, const std::string& here) {
    // Replaces the first occurrence only. A text that is not found throws, so a reworded shipped
    // file fails the test instead of keeping its production value.
    const std::size_t at = config.find(shipped);
    if (at == std::string::npos) {
        throw std::runtime_error("the mirror's configuration no longer holds: " + shipped);
    }
    config.replace(at, shipped.size(), here);
}

} // namespace

CachingMirror::CachingMirror(const fs::path& folder, const HttpsServer& origin, int upstream_port)
    : folder_(folder) {
    fs::create_directories(folder_ / "cache");
    make_server_certificate(folder_, origin.folder());
    port_ = free_port();
    const std::string f = folder_.native(), deploy = MORVANE_DEPLOY_DIR;
    std::string site = read_text(fs::path(deploy) / "nginx/morvane-miroir.conf");
    // The match ends at the path, so whatever cache parameters follow it in the shipped line stay
    // in force.
    adapt(site, "proxy_cache_path /var/cache/nginx/morvane", "proxy_cache_path " + f + "/cache");
    adapt(site, "server distribution.morvane.example:443;",
          "server 127.0.0.1:" + std::to_string(upstream_port != 0 ? upstream_port : origin.port()) +
              ";");
    adapt(site, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port_) + " ssl;");
    adapt(site, "/etc/ssl/certs/miroir.studio.example.pem", f + "/server.crt");
    adapt(site, "/etc/ssl/private/miroir.studio.example.key", f + "/server.key");
    adapt(site, "set $morvane_serveur distribution.morvane.example;",
          "set $morvane_serveur localhost;");
    adapt(site, "/etc/ssl/certs/ca-certificates.crt", (origin.folder() / "ca.crt").native());
    adapt(site, "include morvane-miroir-regles.inc;",
          "include " + deploy + "/nginx/morvane-miroir-regles.inc;");
    write_text(folder_ / "morvane-miroir.conf", site);
    // The closing brace ends the block that nginx_config_head leaves open. Both files must be
    // written before nginx starts, as it reads them then.
    write_text(folder_ / "nginx.conf",
               nginx_config_head(folder_) + "  include " + f + "/morvane-miroir.conf;\n}\n");
    start_nginx(folder_);
}

CachingMirror::~CachingMirror() {
    stop_nginx(folder_);
}

std::string CachingMirror::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<ServedRequest> CachingMirror::served() const {
    return read_access_log(folder_ / "access.log");
}

} // namespace morvane::testing
