/*
 * Answers HTTP requests from a single accept thread, one at a time, except for streams, which each
 * get a thread. The constructor is listening before that thread starts, so a client may connect as
 * soon as it returns. Each request's path is recorded, then looked up among the streams set by
 * stream(); without a match, the scripted answer is sent. lock_ guards the streams and the
 * recorded paths, which test and server threads share, while the stop flag and byte count are
 * atomic.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane::testing {
namespace {

bool send_all(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

std::string http_chunk(const std::string& bytes) {
    char size[32];
    // The size is in hexadecimal: 26 bytes are announced as 1a. Empty input gives a zero-size
    // chunk, which ends a chunked body.
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

std::string http_response(const std::string& body, long announced) {
    // Announcing 10 for the body "abc" promises seven bytes that never come, so the client sees
    // the connection close early.
    const long length = announced < 0 ? static_cast<long>(body.size()) : announced;
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n" + body;
}

ScriptedServer::ScriptedServer(std::function<std::string(const std::string&)> answer)
    : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // The flag comes first because the accept and streaming loops both watch it. The accept thread
    // is joined before the others since it alone adds to streaming_, and the listener is closed
    // once nobody polls it.
    stopping_ = true;
    thread_.join();
    for (std::thread& streaming : streaming_) {
        streaming.join();
    }
    ::close(listener_);
}

void ScriptedServer::serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 50 ms timeout lets the loop notice the stop flag when no client connects.
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::string request;
        char buffer[4096];
        // The blank line may arrive split over two reads, so the whole text so far is searched. A
        // request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t start = request.find(' ') + 1;
        // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, so two characters are
        // taken: /a.
        const std::string path = request.substr(start, request.find(' ', start) - start);
        std::optional<Stream> stream;
        {
            std::lock_guard guard(lock_);
            requested_.push_back(path);
            if (const auto found = streams_.find(path); found != streams_.end()) {
                stream = std::move(found->second);
                // Removed once taken, so a stream serves one request and later ones for that path
                // get the scripted answer. The lock ends with this block, before anything is sent,
                // so a slow client does not hold up the test's own calls.
                streams_.erase(found);
            }
        }
        if (stream) {
            streaming_.emplace_back([this, connection, stream = std::move(*stream)] {
                send_stream(connection, stream);
                ::shutdown(connection, SHUT_RDWR);
                ::close(connection);
            });
            continue;
        }
        // The callback runs on the server's thread without the lock, so state it shares with the
        // test needs its own protection.
        send_all(connection, answer_(path));
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }
}

} // namespace morvane::testing

namespace morvane::testing {

void ScriptedServer::stream(const std::string& path, std::string head, std::string chunk,
                            std::chrono::milliseconds pause, std::uint64_t total) {
    std::lock_guard guard(lock_);
    // A stream still waiting under the same path is replaced.
    streams_[path] = {std::move(head), std::move(chunk), pause, total};
}

std::vector<std::string> ScriptedServer::requested_paths() const {
    std::lock_guard guard(lock_);
    return requested_;
}

void ScriptedServer::send_stream(int connection, const Stream& stream) {
    if (!send_all(connection, stream.head)) {
        return;
    }
    std::uint64_t sent = 0;
    while (!stopping_ && (stream.total == 0 || sent < stream.total)) {
        std::string_view chunk = stream.chunk;
        if (stream.total != 0) {
            // Trims the last chunk to the total: 10 bytes in chunks of 4 go out as 4, 4 and 2.
            chunk = chunk.substr(0, stream.total - sent);
        }
        if (!send_all(connection, chunk)) {
            return;
        }
        sent += chunk.size();
        streamed_ += chunk.size();
        std::this_thread::sleep_for(stream.pause);
    }
}

} // namespace morvane::testing
