#pragma once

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
    // `rate_limit` (nginx's "limit_rate", such as "2500k"), when given, holds every response to
    // that many bytes a second.
    explicit HttpsServer(const fs::path& folder, const std::string& rate_limit = {});
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Files published under the base URL: base_url() + "/x" serves www() / "x".
    const fs::path& www() const { return www_; }
    std::string base_url() const;
    int port() const { return port_; }

    // Writes a file below www().
    void publish(const std::string& path, std::string_view bytes) const;

    // The request paths served so far, in order (from the access log).
    std::vector<std::string> requested_paths() const;

    // Each request served so far: its path and the body bytes sent (from the access log).
    struct Served {
        std::string path;
        std::uint64_t body_bytes = 0;
    };
    std::vector<Served> served() const;

  private:
    fs::path folder_;
    fs::path www_;
    int port_ = 0;
};

} // namespace morvane::testing
