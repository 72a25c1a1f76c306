/*
 * Runs an nginx HTTPS server for one test, from a folder that holds its certificate,
 * configuration, published files and access log. The constructor prepares the certificates, writes
 * the configuration, starts nginx and points curl at the authority through the environment; the
 * destructor undoes the last two. What was served is read back from the access log, not tracked in
 * memory.
 */
#include "support/https_server.h"

#include "support/isolated_test.h"

#include <cstdlib>
#include <sstream>

namespace morvane::testing {

HttpsServer::HttpsServer(const fs::path& folder, const Options& options)
    : folder_(folder), www_(folder / "www") {
    fs::create_directories(www_);
    const fs::path authority = options.authority.empty() ? folder_ : options.authority;
    // An authority given by the caller is used as it is. Otherwise one has to be made first,
    // because the server certificate is signed with it.
    if (options.authority.empty()) {
        make_certificate_authority(folder_);
    }
    make_server_certificate(folder_, authority);

    port_ = free_port();
    const std::string f = folder_.native();
    std::ostringstream config;
    // The two braces at the end close the server block and the block left open by
    // nginx_config_head. server_lines goes in verbatim, so it must hold complete directives.
    config << nginx_config_head(folder_) << "  server {\n    listen 127.0.0.1:" << port_
           << " ssl;\n"
           << "    ssl_certificate " << f << "/server.crt;\n"
           << "    ssl_certificate_key " << f << "/server.key;\n"
           << "    root " << www_.native() << ";\n"
           << (options.rate_limit.empty() ? "" : "    limit_rate " + options.rate_limit + ";\n")
           << options.server_lines
           << "    location /deplace/ { rewrite ^/deplace/(.*)$ /$1 permanent; }\n"
           << "    location ~ ^/vers-http/([0-9]+)/(.*)$ { return 301 http://127.0.0.1:$1/$2; }\n"
           << "    location = /erreur-serveur { return 500; }\n"
           << "  }\n}\n";
    write_text(folder_ / "nginx.conf", config.str());
    start_nginx(folder_);
    ::setenv("CURL_CA_BUNDLE", (authority / "ca.crt").c_str(), 1);
}

HttpsServer::~HttpsServer() {
    stop_nginx(folder_);
    ::unsetenv("CURL_CA_BUNDLE");
}

std::string HttpsServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void HttpsServer::publish(const std::string& path, std::string_view bytes) const {
    // `path` must be relative: with a leading slash, the / operator would discard www_.
    write_text(www_ / path, bytes);
}

std::vector<std::string> HttpsServer::requested_paths() const {
    std::vector<std::string> paths;
    for (const Served& request : served()) {
        paths.push_back(request.path);
    }
    return paths;
}

std::vector<HttpsServer::Served> HttpsServer::served() const {
    return read_access_log(folder_ / "access.log");
}

} // namespace morvane::testing
