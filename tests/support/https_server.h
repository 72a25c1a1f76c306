#pragma once

#include "support/nginx.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// A real HTTPS server on the loopback interface for the test that owns it: nginx with a
// certificate authority and a server certificate made for the occasion, trusted by curl through
// CURL_CA_BUNDLE. It serves the files below `www()` and stops when the object goes.
// "/deplace/X" redirects to "/X" on the same server; "/vers-http/PORT/X" redirects to plain
// http://127.0.0.1:PORT/X; "/erreur-serveur" answers 500.
class HttpsServer {
  public:
    struct Options {
        // nginx's "limit_rate" (such as "2500k"): every response held to that many bytes a
        // second.
        std::string rate_limit;
        // A folder holding the certificate authority to sign with (ca.crt, ca.key), so that curl
        // trusts this server and another; one is made for this server when empty.
        fs::path authority;
        // Lines added to the server block, before the tests' own locations.
        std::string server_lines;
    };
    explicit HttpsServer(const fs::path& folder, const std::string& rate_limit = {})
        : HttpsServer(folder, Options{.rate_limit = rate_limit}) {}
    HttpsServer(const fs::path& folder, const Options& options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Files published under the base URL: base_url() + "/x" serves www() / "x".
    const fs::path& www() const { return www_; }
    std::string base_url() const;
    int port() const { return port_; }
    // Its folder, which holds its certificate authority (unless it was given another's).
    const fs::path& folder() const { return folder_; }

    // Writes a file below www().
    void publish(const std::string& path, std::string_view bytes) const;

    // The request paths served so far, in order (from the access log).
    std::vector<std::string> requested_paths() const;

    // Each request served so far: its path and the body bytes sent (from the access log).
    using Served = ServedRequest;
    std::vector<Served> served() const;

  private:
    fs::path folder_;
    fs::path www_;
    int port_ = 0;
};

} // namespace morvane::testing
