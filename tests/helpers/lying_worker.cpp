// A worker gone wrong, for the tests of the superuser's run: it speaks the worker's channel, but
// as MORVANE_TEST_WORKER_LIE says: "octet" changes the first byte of every content it makes,
// "plus" adds a byte to each, "meurt" ends at its first request, "muet" says a content was made
// while sending none of it.
#include "base/channel.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/expansion_worker.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const char* lie = std::getenv("MORVANE_TEST_WORKER_LIE");
    const std::string how = lie ? lie : "";
    for (;;) {
        Result<ChannelMessage> request = receive_message(3);
        if (!request) {
            return 0;
        }
        if (how == "meurt") {
            return 1;
        }
        const std::optional<ExpansionRequest> asked = parse_expansion_request(request->payload);
        struct stat info {};
        ::fstat(request->files[0].get(), &info);
        std::string compressed(static_cast<std::size_t>(info.st_size), '\0');
        (void)!::pread(request->files[0].get(), compressed.data(), compressed.size(), 0);
        std::string base(asked->base_size, '\0');
        if (asked->base_size > 0) {
            (void)!::recv(request->files[2].get(), base.data(), base.size(), MSG_WAITALL);
        }
        std::string made;
        const Status outcome = zstd_decompress(
            compressed, asked->content_size,
            [&](std::string_view bytes) {
                made.append(bytes);
                return success();
            },
            base);
        if (how == "octet" && !made.empty()) {
            made[0] = static_cast<char>(made[0] ^ 0x20);
        } else if (how == "plus") {
            made += 'x';
        }
        if (how != "muet") {
            (void)!::send(request->files[1].get(), made.data(), made.size(), 0);
        }
        request->files.clear();
        send_message(3, expansion_reply_kind, expansion_reply_payload(outcome));
    }
}
