/*
 * Binds a loopback socket, learns its port, and parks accepted connections in held_ with no reads
 * or writes, so a client connects and then waits.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane::testing {

SilentServer::SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The bind left sin_port at zero, so the kernel picked a free port; it has to be read back for
    // base_url().
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 64);
    thread_ = std::thread([this] {
        for (;;) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            std::lock_guard guard(lock_);
            held_.push_back(connection);
        }
    });
}

SilentServer::~SilentServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    // The accepting thread has been joined, so held_ can be read without the lock.
    for (const int connection : held_) {
        ::close(connection);
    }
}

std::size_t SilentServer::connections() {
    std::lock_guard guard(lock_);
    return held_.size();
}

} // namespace morvane::testing
