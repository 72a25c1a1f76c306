#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// A real HTTPS server on the loopback interface for the test that owns it: nginx with a
// certificate authority and a server certificate made for the occasion, trusted by curl through
// CURL_CA_BUNDLE. It serves the files below `www()` and stops when the object goes.
class HttpsServer {
  public:
    explicit HttpsServer(const fs::path& folder);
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

  private:
    fs::path folder_;
    fs::path www_;
    int port_ = 0;
};

} // namespace morvane::testing
