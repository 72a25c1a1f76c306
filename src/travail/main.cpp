// The superuser's worker: started by the station tool as the transfer account, never by a user,
// on a socket it is given as descriptor 3. It decompresses the objects and patches it is sent
// (or applies a binary patch to its base) and writes each content to the stream it came with; it
// reads no path, and what it makes is checked against the content's SHA-256 by the side that sent
// it.
#include "base/channel.h"
#include "enligne/contenus/patch_apply.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/expansion_worker.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

namespace {

using namespace morvane;

constexpr int channel = 3;
// The largest base a patch may have: what the publisher patches (a content it keeps whole).
constexpr std::uint64_t largest_base = std::uint64_t{4} << 30;

// The whole of a file given by descriptor, at most `limit` bytes.
Result<std::string> read_file_at_most(int fd, std::uint64_t limit) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return Fail{"fichier compressé illisible"};
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        return Fail{"fichier compressé plus grand que son contenu ne le permet"};
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return Fail{"fichier compressé illisible"};
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

Status expand(ChannelMessage& request) {
    const std::optional<ExpansionRequest> asked = parse_expansion_request(request.payload);
    const bool binary = request.kind == binary_patch_request_kind;
    if ((request.kind != expansion_request_kind && !binary) || !asked ||
        request.files.size() != (asked->base_size > 0 ? 3u : 2u) ||
        asked->base_size > largest_base) {
        return Fail{"demande illisible"};
    }
    // No frame of a content is much larger than the content itself; a binary patch holds three.
    const std::uint64_t compressed_limit =
        (binary ? 3 : 1) * ZSTD_compressBound(static_cast<std::size_t>(std::min<std::uint64_t>(
                               asked->content_size, std::uint64_t{1} << 40))) +
        4096;
    const Result<std::string> compressed =
        read_file_at_most(request.files[0].get(), compressed_limit);
    if (!compressed) {
        return Fail{compressed.error()};
    }
    std::string base;
    if (asked->base_size > 0) {
        base.resize(static_cast<std::size_t>(asked->base_size));
        if (!receive_exactly(request.files[2].get(), base.data(), base.size())) {
            return Fail{"base incomplète"};
        }
        request.files[2] = Descriptor(-1);
    }
    const int out = request.files[1].get();
    return apply_patch(
        *compressed, asked->content_size,
        [&](std::string_view bytes) {
            return send_stream(out, bytes) ? success() : Status(Fail{"flux du contenu fermé"});
        },
        base, binary ? PatchForm::Binary : PatchForm::Zstd);
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    for (;;) {
        Result<ChannelMessage> request = receive_message(channel);
        if (!request) {
            return 0; // the superuser's side has ended
        }
        const Status outcome = expand(*request);
        request->files.clear(); // the content's stream ends here
        if (!send_message(channel, expansion_reply_kind, expansion_reply_payload(outcome))) {
            return 0;
        }
    }
}
