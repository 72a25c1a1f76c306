#pragma once

#include "base/files.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Messages between the superuser's run and the worker it starts, over a socket pair: eight bytes
// of header (the payload's length as four bytes, least significant first; the message's kind; three
// bytes that must be zero), the payload, and at most three open files passed alongside. Every
// length is bounded before anything is read into memory, so that a worker gone wrong can make the
// other side refuse its message, never read past it.
namespace morvane {

inline constexpr std::size_t channel_header_size = 8;
inline constexpr std::size_t channel_payload_limit = 64 * 1024;
inline constexpr std::size_t channel_files_limit = 3;

struct ChannelHeader {
    std::uint32_t length = 0;
    std::uint8_t kind = 0;
    bool operator==(const ChannelHeader&) const = default;
};

// The header's eight bytes, and back: none for bytes that are not a header of this channel (other
// than eight, a length past the limit, a reserved byte that is not zero).
std::string channel_header_bytes(const ChannelHeader& header);
std::optional<ChannelHeader> parse_channel_header(std::string_view bytes);

struct ChannelMessage {
    std::uint8_t kind = 0;
    std::string payload;
    std::vector<Descriptor> files;
};

// A socket pair for the channel, both ends closed on exec: [0] stays, [1] goes to the worker.
Result<std::pair<Descriptor, Descriptor>> make_channel();

// Sends one message; the files are the caller's still. A French text when it cannot be sent (the
// other side gone).
Status send_message(int socket, std::uint8_t kind, std::string_view payload,
                    const std::vector<int>& files = {});

// The streams that go beside the messages (a content, a patch's base), on a socket pair made
// as the channel is: all of `bytes` sent, false once the other side has gone or (`wait_ms`
// not negative) has taken nothing for that long; exactly `size` bytes received, false at the
// end of the stream before them.
bool send_stream(int socket, std::string_view bytes, int wait_ms = -1);
bool receive_exactly(int socket, char* into, std::size_t size);

// Receives one message, its files open and closed on exec; fails when the other side has gone, or
// sent what is not a message of the channel (its files are then closed, nothing kept).
Result<ChannelMessage> receive_message(int socket);

} // namespace morvane
