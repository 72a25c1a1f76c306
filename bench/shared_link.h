#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A studio's one link to the internet, for benchmarks: a TCP relay on the loopback interface to
// `to_port`, whose answers (server to client) all share one rate, as the connections of every
// station share the studio's line. Requests go through unlimited; they are small.
class SharedLink {
  public:
    SharedLink(int to_port, std::uint64_t bytes_per_second);
    ~SharedLink();
    SharedLink(const SharedLink&) = delete;
    SharedLink& operator=(const SharedLink&) = delete;

    int port() const { return port_; }

  private:
    void accept_loop();
    void relay(int from, int to, bool limited);
    // Holds the caller until `bytes` fit on the line after everything reserved before them.
    void cross(std::size_t bytes);

    int to_port_;
    double seconds_per_byte_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::chrono::steady_clock::time_point line_free_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};
