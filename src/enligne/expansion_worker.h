#pragma once

#include "base/channel.h"
#include "base/result.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/zstd_codec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Decompressing an object or a patch is reading bytes nobody has vouched for yet: their SHA-256
// is known only once they are out. In the superuser's run this is done by a worker, a program of
// its own ("morvane-travail") started as the transfer account, which gets the compressed file
// and the base to read and a stream to write, and hands back nothing but the bytes it made and a
// word of how it went. The caller checks those bytes against the content's SHA-256, as ever:
// what the worker says is never taken for more than a failure.
namespace morvane {

namespace fs = std::filesystem;

inline constexpr const char* worker_program_name = "morvane-travail";
inline constexpr std::uint8_t expansion_request_kind = 1;
inline constexpr std::uint8_t expansion_reply_kind = 2;
// The same request for a binary patch (of either form: the patch says which), applied to its
// base rather than decompressed against it.
inline constexpr std::uint8_t binary_patch_request_kind = 3;
inline constexpr std::size_t expansion_reply_text_limit = 512;

// A request: the content's size and its base's (0 for an object), eight bytes each, least
// significant first. Its files: the compressed file, the stream for the content, and for a patch
// the stream its base comes by.
struct ExpansionRequest {
    std::uint64_t content_size = 0;
    std::uint64_t base_size = 0;
    bool operator==(const ExpansionRequest&) const = default;
};
std::string expansion_request_payload(const ExpansionRequest& request);
std::optional<ExpansionRequest> parse_expansion_request(std::string_view payload);

// A reply: a byte (0 made, 1 not made) and, when not made, the worker's text (at most 512 bytes).
std::string expansion_reply_payload(const Status& outcome);
// What the superuser's side takes of a reply: success only for a well-formed "made" without
// files; the worker's text, made printable, for "not made"; a text of its own for anything else.
Status parse_expansion_reply(const ChannelMessage& reply);

// Decompresses the object or patch at `compressed` (a patch of `base` when given, of that form)
// and hands exactly `content_size` bytes to `sink`, as zstd_decompress does: in this process, or
// with a transfer account set (the superuser's run), in a worker running as that account.
Status expand_file(const fs::path& compressed, std::uint64_t content_size, const ZstdSink& sink,
                   std::string_view base = {}, PatchForm form = PatchForm::Zstd);

// The worker's program: beside the running program, or where an install puts it
// (libexec/morvane-launcher), or the build's.
fs::path worker_program();
// Test seam: the worker's program, in place of the one found.
void set_worker_program(const fs::path& program);

} // namespace morvane
