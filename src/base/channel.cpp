/*
 * Carries framed messages, and the raw streams beside them, over a Unix socket pair.
 * `send_message` puts a fixed header before the payload and attaches the open files to the first
 * bytes; `receive_message` reads the header alone first, takes ownership of the files, and checks
 * the length before it makes room for the payload. A stream socket keeps no message boundaries, so
 * both sides loop until every byte has passed and retry calls a signal interrupted.
 */
#include "base/channel.h"

#include "base/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace morvane {
namespace {

constexpr const char* gone_text = "le travailleur ne répond plus";
constexpr const char* unreadable_text = "message du travailleur illisible";

#ifdef MSG_NOSIGNAL
// Without this flag, sending to an end already closed raises SIGPIPE, which by default ends the
// process; with it the send fails with an error.
constexpr int send_flags = MSG_NOSIGNAL;
#else
constexpr int send_flags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

// Every file a received message carried, open and closed on exec.
std::vector<Descriptor> files_of(msghdr& message) {
    std::vector<Descriptor> files;
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control;
         control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // The data's length is what follows the control header: two files give 8 bytes, 8 / 4 = 2.
        const std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            // Copied out byte by byte, as the data need not be aligned for an int. Each number
            // then gets an owner at once, so that dropping the list closes the files.
            std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof fd);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            files.emplace_back(fd);
        }
    }
    return files;
}

} // namespace

bool send_stream(int socket, std::string_view bytes, int wait_ms) {
    while (!bytes.empty()) {
        if (wait_ms >= 0) {
            pollfd watched{socket, POLLOUT, 0};
            int ready;
            while ((ready = ::poll(&watched, 1, wait_ms)) < 0 && errno == EINTR) {
            }
            // 0 is a wait that ran out. An end closed by the other side makes `poll` return above
            // 0, and the send below then fails.
            if (ready <= 0) {
                return false;
            }
        }
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), send_flags);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A `size` of 0 succeeds without touching the socket; `receive_message` counts on it for a header
// that came whole and for an empty payload.
bool receive_exactly(int socket, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(socket, into, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string channel_header_bytes(const ChannelHeader& header) {
    std::string bytes(channel_header_size, '\0');
    // Least significant byte first, whatever the machine's own order: a length of 258 (0x102)
    // gives the bytes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((header.length >> (8 * i)) & 0xFF);
    }
    bytes[4] = static_cast<char>(header.kind);
    return bytes;
}

std::optional<ChannelHeader> parse_channel_header(std::string_view bytes) {
    if (bytes.size() != channel_header_size || bytes[5] != '\0' || bytes[6] != '\0' ||
        bytes[7] != '\0') {
        return std::nullopt;
    }
    ChannelHeader header;
    // Read back from the most significant byte: 0, 0, 1, 2 makes 1 × 256 + 2 = 258. The cast to
    // unsigned matters: where `char` is signed, a byte of 0xFF would widen to -1 and set all the
    // higher bits.
    for (int i = 3; i >= 0; --i) {
        header.length =
            (header.length << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    header.kind = static_cast<std::uint8_t>(bytes[4]);
    // 65536 itself passes, 65537 does not; `receive_message` sizes its buffer on the strength of
    // this check.
    if (header.length > channel_payload_limit) {
        return std::nullopt;
    }
    return header;
}

Result<std::pair<Descriptor, Descriptor>> make_channel() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        return Fail{system_error_text(errno)};
    }
    // Owned before anything else is done, so both ends are closed on whichever way out; the raw
    // numbers in `ends` stay valid for the loop.
    Descriptor kept(ends[0]), given(ends[1]);
    for (const int fd : ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    }
    return std::pair<Descriptor, Descriptor>(std::move(kept), std::move(given));
}

Status send_message(int socket, std::uint8_t kind, std::string_view payload,
                    const std::vector<int>& files) {
    // Refused before a byte goes out, so the stream stays at a message boundary. The limit on
    // files also keeps the copy into `control` within its bounds.
    if (payload.size() > channel_payload_limit || files.size() > channel_files_limit) {
        return Fail{unreadable_text};
    }
    const std::string bytes =
        channel_header_bytes({static_cast<std::uint32_t>(payload.size()), kind}) +
        std::string(payload);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * channel_files_limit)] = {};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        iovec part{const_cast<char*>(bytes.data() + sent), bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // The files go with the first bytes.
        if (sent == 0 && !files.empty()) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * files.size());
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            // The length without the padding at the end, unlike `msg_controllen`: `files_of`
            // derives the number of files from it, and padding would be counted as one more.
            header->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
            std::memcpy(CMSG_DATA(header), files.data(), sizeof(int) * files.size());
        }
        const ssize_t wrote = ::sendmsg(socket, &message, send_flags);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return Fail{gone_text};
        }
        sent += static_cast<std::size_t>(wrote);
    }
    return success();
}

Result<ChannelMessage> receive_message(int socket) {
    char header[channel_header_size];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * channel_files_limit)] = {};
    // Only the header's eight bytes are asked for, so no byte of the payload is taken with them;
    // the files, sent with the first byte, arrive in this call.
    iovec part{header, sizeof header};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = ::recvmsg(socket, &message, 0)) < 0 && errno == EINTR) {
    }
    if (got <= 0) {
        return Fail{gone_text};
    }
    ChannelMessage received;
    // Taken before any check, so that the files are closed by their owners on each failure below.
    received.files = files_of(message);
    // MSG_CTRUNC says that more control data came than `control` could hold. Otherwise the rest of
    // a header that came in pieces is read: after 3 bytes, the other 5.
    if ((message.msg_flags & MSG_CTRUNC) != 0 ||
        !receive_exactly(socket, header + got, sizeof header - static_cast<std::size_t>(got))) {
        return Fail{(message.msg_flags & MSG_CTRUNC) != 0 ? unreadable_text : gone_text};
    }
    const std::optional<ChannelHeader> parsed =
        parse_channel_header(std::string_view(header, sizeof header));
    if (!parsed) {
        return Fail{unreadable_text};
    }
    received.kind = parsed->kind;
    // At most 64 KiB, as the parsed header was refused beyond that.
    received.payload.resize(parsed->length);
    if (!receive_exactly(socket, received.payload.data(), received.payload.size())) {
        return Fail{gone_text};
    }
    return received;
}

} // namespace morvane
