#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane::testing {

// A server on the loopback that accepts every connection and never answers, not even a TLS
// handshake: a cache, or a server, that hangs. Runs on its own thread until the object goes.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // How many connections it accepted so far.
    std::size_t connections();

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<int> held_;
};

} // namespace morvane::testing
