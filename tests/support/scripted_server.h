#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane::testing {

// A plain HTTP server on the loopback that answers each request with whatever bytes the test
// scripts, then closes the connection: for faults a real server does not stage (a connection
// cut halfway, a length that lies). Runs on its own thread until the object goes.
class ScriptedServer {
  public:
    // `answer` gets the request path and returns the raw response (status line, headers, body).
    explicit ScriptedServer(std::function<std::string(const std::string& path)> answer);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The next request for `path` gets `head`, then `chunk` over and over, `pause` apart,
    // until the client goes or `total` body bytes are sent (forever when 0): an endless or slow
    // body, sent on a thread of its own while other requests are answered.
    void stream(const std::string& path, std::string head, std::string chunk,
                std::chrono::milliseconds pause = {}, std::uint64_t total = 0);

    // The body bytes sent to the clients of stream() so far.
    std::uint64_t streamed_bytes() const { return streamed_; }
    // The request paths received so far, in order.
    std::vector<std::string> requested_paths() const;

  private:
    struct Stream {
        std::string head;
        std::string chunk;
        std::chrono::milliseconds pause;
        std::uint64_t total;
    };
    void serve();
    void send_stream(int connection, const Stream& stream);
    std::function<std::string(const std::string&)> answer_;
    mutable std::mutex lock_;
    std::map<std::string, Stream> streams_;
    std::vector<std::string> requested_;
    std::atomic<std::uint64_t> streamed_{0};
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> streaming_;
};

// A chunk of a chunked body holding `bytes`.
std::string http_chunk(const std::string& bytes);

// "HTTP/1.1 200 OK" with a Content-Length of `announced` (the body's size when negative).
std::string http_response(const std::string& body, long announced = -1);

} // namespace morvane::testing
