#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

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

  private:
    void serve();
    std::function<std::string(const std::string&)> answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// "HTTP/1.1 200 OK" with a Content-Length of `announced` (the body's size when negative).
std::string http_response(const std::string& body, long announced = -1);

} // namespace morvane::testing
