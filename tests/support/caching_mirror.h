#pragma once

#include "support/https_server.h"

#include <filesystem>
#include <string>
#include <vector>

namespace morvane::testing {

namespace fs = std::filesystem;

// The studio's caching mirror as the administrator sets it up: nginx run with the shipped
// configuration (deploy/nginx), its "À ADAPTER" lines pointed at the test's origin server, its
// cache, certificate and port in `folder`. Its certificate is signed by the origin's authority,
// so that curl trusts both.
class CachingMirror {
  public:
    // `upstream_port`, when set, is where the origin is reached (a link in between); the origin's
    // own port otherwise.
    CachingMirror(const fs::path& folder, const HttpsServer& origin, int upstream_port = 0);
    ~CachingMirror();
    CachingMirror(const CachingMirror&) = delete;
    CachingMirror& operator=(const CachingMirror&) = delete;

    std::string base_url() const;
    // The requests it answered (from its access log).
    std::vector<ServedRequest> served() const;

  private:
    fs::path folder_;
    int port_ = 0;
};

} // namespace morvane::testing
