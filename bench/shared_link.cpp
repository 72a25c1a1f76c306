/*
 * Relays TCP connections from a kernel-chosen loopback port to `to_port_`, slowing the answers to
 * one shared rate. The accepting thread pairs each client with a new connection to the server and
 * starts two relay threads for it, one per direction. Threads carrying answers book time on a
 * common clock, `line_free_`, before they send, so all connections together keep to the rate.
 * `mutex_` guards that clock and the list of sockets, which stay open until destruction.
 */
#include "shared_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool send_all(int socket, const char* bytes, std::size_t size) {
    while (size > 0) {
        // With MSG_NOSIGNAL, a peer that has gone gives an error here instead of a SIGPIPE that
        // would end the process. One call may take only part of the bytes, hence the loop.
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

// `bytes_per_second` must be above zero, as its inverse is kept. Binding to port 0 lets the kernel
// pick a free port, which getsockname then reads back for `port_`.
SharedLink::SharedLink(int to_port, std::uint64_t bytes_per_second)
    : to_port_(to_port), seconds_per_byte_(1.0 / static_cast<double>(bytes_per_second)),
      line_free_(std::chrono::steady_clock::now()) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the shared link cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. Shutting the listener down wakes accept4, and once the acceptor is joined no
// socket or thread can be added. Shutting the sockets down then wakes relays blocked in recv or
// send. Descriptors are closed only after every join, so no relay can touch a number the system
// has reused.
SharedLink::~SharedLink() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        const std::lock_guard lock(mutex_);
        for (const int socket : sockets_) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (const int socket : sockets_) {
        ::close(socket);
    }
    ::close(listener_);
}

void SharedLink::accept_loop() {
    while (!stopping_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            // The destructor's shutdown of the listener ends the loop here.
            return;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(to_port_);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0) {
                ::close(server);
            }
            continue;
        }
        for (const int socket : {client, server}) {
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        const std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        threads_.emplace_back([this, client, server] { relay(client, server, false); });
        threads_.emplace_back([this, client, server] { relay(server, client, true); });
    }
}

void SharedLink::relay(int from, int to, bool limited) {
    // Small chunks, so that the connections sharing the line take turns at a fine grain.
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // The wait comes before the send, and nothing is read from the server meanwhile, so TCP's
        // own flow control slows it down.
        if (limited) {
            cross(static_cast<std::size_t>(got));
        }
        if (!send_all(to, buffer, static_cast<std::size_t>(got))) {
            break;
        }
    }
    // The other way ends too: each side sees the connection close as it would on a real line.
    ::shutdown(to, SHUT_WR);
    ::shutdown(from, SHUT_RD);
}

// At 2,500,000 bytes a second, a full 16,384-byte chunk takes about 6.55 ms. If two threads bring
// one each to an idle line, the first leaves after 6.55 ms and the second after 13.1 ms.
void SharedLink::cross(std::size_t bytes) {
    std::chrono::steady_clock::time_point done;
    {
        const std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // Idle time earns no credit: without this, a quiet spell would let a later burst through
        // unslowed.
        if (line_free_ < now) {
            line_free_ = now;
        }
        line_free_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds_per_byte_ * static_cast<double>(bytes)));
        done = line_free_;
    }
    // Sleeping outside the lock lets other threads book their turn, and the acceptor register
    // connections, in the meantime.
    std::this_thread::sleep_until(done);
}
