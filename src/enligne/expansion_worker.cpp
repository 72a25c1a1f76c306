/*
 * Turns a compressed object or a patch into its content, either in this process or in a separate
 * worker process. expand_file makes that choice, and both ways feed the same sink. With a worker,
 * a request goes down its channel with the open descriptors, the base follows on one stream, the
 * content comes back on another, and a reply on the channel closes the exchange. Those steps must
 * keep that order, because a worker is kept in a shared pool and serves the next content over the
 * same channel.
 */
#include "enligne/expansion_worker.h"

#include "app/agent_link.h"
#include "base/text.h"
#include "enligne/contenus/patch_apply.h"
#include "enligne/transfer_account.h"
#include "install/tool_runner.h"
#include "platform/platform.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

constexpr const char* worker_missing_text = "travailleur introuvable : décompression impossible";
constexpr const char* worker_reply_text = "réponse du travailleur illisible";
// Also the text given when reading the content fails, or when the base cannot be sent whole.
constexpr const char* worker_silent_text = "le travailleur ne répond plus";
// A worker that sends nothing for so long is taken for stuck, and ended.
constexpr int silent_worker_ms = 120000;
constexpr std::size_t most_workers = 4;

// Appends the eight bytes whatever the machine's own byte order: 0x0102 gives 02, 01, then six
// zeros.
void put_u64(std::string& bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Needs at least eight bytes, which the caller has to check. It goes from the last byte down to
// the first, so the first ends up lowest.
std::uint64_t get_u64(std::string_view bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
        // would set all the bits above it.
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    return value;
}

// A started process and this side's end of its channel. Each pid is to be waited for once, by
// end_worker or by the pool's destructor, since the system may give the number to another process
// afterwards.
struct Worker {
    pid_t pid = -1;
    Descriptor channel{-1};
};

// Takes only a worker that was really started: kill() with the default pid of -1 would signal
// every process it is allowed to. The wait collects the ended process, which would otherwise stay
// as a zombie.
void end_worker(Worker& worker) {
    ::kill(worker.pid, SIGKILL);
    while (::waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The run's workers: started as they are needed, at most a few at once, each kept for the next
// content once it has answered well; a worker that did not is ended.
class WorkerPool {
  public:
    // Hands out an idle worker if there is one, else starts one while fewer than four exist, else
    // waits for give_back. The account is used only when a process has to be started. Each worker
    // obtained here must be given back, or its place in the count is lost.
    Result<Worker> take(const RunAccount& account) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !idle_.empty() || running_ < most_workers; });
        if (!idle_.empty()) {
            Worker worker = std::move(idle_.back());
            idle_.pop_back();
            return worker;
        }
        // The place is counted before the lock is released, so that other threads cannot go over
        // the limit while this one starts its process unlocked.
        ++running_;
        guard.unlock();
        Result<Worker> started = start(account);
        if (!started) {
            guard.lock();
            // A failed start frees its place and wakes a waiting thread, which could otherwise
            // sleep on with room available.
            --running_;
            changed_.notify_one();
        }
        return started;
    }

    // The worker is ended before the lock is taken, so that waiting for its process holds up no
    // other thread. One place or one idle worker becomes available, hence a single wake-up.
    void give_back(Worker worker, bool answered_well) {
        if (!answered_well) {
            end_worker(worker);
        }
        std::lock_guard guard(lock_);
        if (answered_well) {
            idle_.push_back(std::move(worker));
        } else {
            --running_;
        }
        changed_.notify_one();
    }

    ~WorkerPool() {
        // Each worker ends at the end of its channel.
        for (Worker& worker : idle_) {
            // The channel has to be closed before the wait: an idle worker still expecting
            // requests would not end, and waitpid would block.
            worker.channel = Descriptor(-1);
            while (::waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

  private:
    // The worker's end of the channel is closed on this side when the function returns, leaving
    // the process with its own copy. The end of the channel can then be seen here if the worker
    // dies.
    static Result<Worker> start(const RunAccount& account) {
        const fs::path program = worker_program();
        std::error_code error;
        if (program.empty() || !fs::is_regular_file(program, error)) {
            return Fail{worker_missing_text};
        }
        Result<std::pair<Descriptor, Descriptor>> channel = make_channel();
        if (!channel) {
            return Fail{channel.error()};
        }
        ToolCommand command = given_to(account, {program.native(), {}}, {channel->second.get()});
        // True for the run with an agent link, where expand_file passes this process's own user
        // and group.
        if (account.uid == ::geteuid()) {
            command.account.reset(); // already that account: nothing to change
        }
        const Result<int> pid = start_tool_process(command);
        if (!pid) {
            return Fail{pid.error()};
        }
        return Worker{*pid, std::move(channel->first)};
    }

    // Guards idle_ and running_.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Worker> idle_;
    // Counts the workers lent out, idle and being started, so a worker put back in idle_ leaves it
    // unchanged.
    std::size_t running_ = 0;
};

WorkerPool& workers() {
    // Built on first use, even with several threads arriving at once, and destroyed at exit, which
    // ends the idle workers.
    static WorkerPool pool;
    return pool;
}

// Waits until `fd` can be read or written; false once the worker has been silent too long.
bool wait_for(int fd, short events) {
    pollfd watched{fd, events, 0};
    int ready;
    // An interrupted wait starts again with the full delay, so signals can make it last longer
    // than two minutes.
    while ((ready = ::poll(&watched, 1, silent_worker_ms)) < 0 && errno == EINTR) {
    }
    // A hang-up or an error counts as ready too, since poll reports them unasked; the read that
    // follows finds out which it is.
    return ready > 0;
}

// What the worker made, to its end, bounded by the content's size: the sink's failure, or the
// stream's, or success with the count received.
Status receive_content(int stream, std::uint64_t content_size, const ZstdSink& sink,
                       std::uint64_t& received) {
    // One buffer per thread, reused from one content to the next. The sink must be done with the
    // bytes when it returns, as the next read overwrites them.
    thread_local std::vector<char> block(64 * 1024);
    for (;;) {
        if (!wait_for(stream, POLLIN)) {
            return Fail{worker_silent_text};
        }
        const ssize_t got = ::recv(stream, block.data(), block.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Fail{worker_silent_text};
        }
        if (got == 0) {
            return success();
        }
        // Compared with what remains rather than by adding, which could overflow. With a size of
        // 100 and 90 received, a read of 11 is refused before the sink sees any of it. `received`
        // must start no higher than the size.
        if (static_cast<std::uint64_t>(got) > content_size - received) {
            return Fail{"contenu plus long que sa taille"};
        }
        received += static_cast<std::uint64_t>(got);
        if (Status taken = sink({block.data(), static_cast<std::size_t>(got)}); !taken) {
            return taken;
        }
    }
}

// Once a worker is taken, every way out gives it back exactly once. It goes back as bad whenever
// the exchange was cut short: a late reply left on its channel would be read as the answer to the
// next content.
Status expand_in_worker(const RunAccount& account, const fs::path& compressed,
                        std::uint64_t content_size, const ZstdSink& sink, std::string_view base,
                        PatchForm form) {
    // A link in place of the file is refused. The worker gets the open descriptor, so its account
    // needs no access to the path.
    const Descriptor input(::open(compressed.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (input.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    Result<std::pair<Descriptor, Descriptor>> content = make_channel();
    if (!content) {
        return Fail{content.error()};
    }
    std::optional<std::pair<Descriptor, Descriptor>> base_stream;
    if (!base.empty()) {
        Result<std::pair<Descriptor, Descriptor>> made = make_channel();
        if (!made) {
            return Fail{made.error()};
        }
        base_stream = std::move(*made);
    }
    // Taken after the other preparations, so that their failures have no worker to give back.
    Result<Worker> worker = workers().take(account);
    if (!worker) {
        return Fail{worker.error()};
    }
    std::vector<int> files{input.get(), content->second.get()};
    if (base_stream) {
        files.push_back(base_stream->second.get());
    }
    const std::uint8_t kind =
        form == PatchForm::Zstd ? expansion_request_kind : binary_patch_request_kind;
    if (Status sent = send_message(worker->channel.get(), kind,
                                   expansion_request_payload({content_size, base.size()}), files);
        !sent) {
        workers().give_back(std::move(*worker), false);
        return sent;
    }
    // Our copy of the worker's writing end must be closed, or the content would never appear to
    // end and the read would wait until the time-out.
    content->second = Descriptor(-1);
    if (base_stream) {
        base_stream->second = Descriptor(-1);
        const bool sent = send_stream(base_stream->first.get(), base, silent_worker_ms);
        // Closing the stream marks the end of the base for its reader.
        base_stream.reset();
        if (!sent) {
            workers().give_back(std::move(*worker), false);
            return Fail{worker_silent_text};
        }
    }
    std::uint64_t received = 0;
    const Status streamed = receive_content(content->first.get(), content_size, sink, received);
    content->first = Descriptor(-1); // a worker still writing is told so
    if (!streamed) {
        workers().give_back(std::move(*worker), false);
        return streamed;
    }
    if (!wait_for(worker->channel.get(), POLLIN)) {
        workers().give_back(std::move(*worker), false);
        return Fail{worker_silent_text};
    }
    const Result<ChannelMessage> reply = receive_message(worker->channel.get());
    if (!reply) {
        workers().give_back(std::move(*worker), false);
        return Fail{reply.error()};
    }
    const Status outcome = parse_expansion_reply(*reply);
    // A proper "not made" is a failure of this content and not of the worker, which is kept for
    // the next one.
    const bool well_formed = reply->kind == expansion_reply_kind && reply->files.empty();
    workers().give_back(std::move(*worker), well_formed);
    // The stream's end alone does not prove the content whole: 99 bytes of 100 followed by "made"
    // fail here. The worker's own failure text is preferred when there is one.
    if (outcome && received != content_size) {
        return Fail{"contenu plus court que sa taille"};
    }
    return outcome;
}

} // namespace

std::string expansion_request_payload(const ExpansionRequest& request) {
    std::string bytes;
    put_u64(bytes, request.content_size);
    put_u64(bytes, request.base_size);
    return bytes;
}

std::optional<ExpansionRequest> parse_expansion_request(std::string_view payload) {
    // The exact size is checked first because get_u64 reads eight bytes without looking.
    if (payload.size() != 16) {
        return std::nullopt;
    }
    return ExpansionRequest{get_u64(payload.substr(0, 8)), get_u64(payload.substr(8))};
}

std::string expansion_reply_payload(const Status& outcome) {
    if (outcome) {
        return std::string(1, '\0');
    }
    // The cut is made in bytes and may split a UTF-8 character; the reading side replaces what is
    // malformed.
    std::string text = outcome.error().substr(0, expansion_reply_text_limit);
    return std::string(1, '\1') + text;
}

Status parse_expansion_reply(const ChannelMessage& reply) {
    if (reply.kind != expansion_reply_kind || !reply.files.empty() || reply.payload.empty() ||
        reply.payload.size() > 1 + expansion_reply_text_limit) {
        return Fail{worker_reply_text};
    }
    if (reply.payload[0] == '\0' && reply.payload.size() == 1) {
        return success();
    }
    // Also refuses a "made" byte followed by anything more, which the test above let through.
    if (reply.payload[0] != '\1') {
        return Fail{worker_reply_text};
    }
    const std::string text = printable_text(utf8_lossy(reply.payload.substr(1)));
    return Fail{text.empty() ? std::string(worker_reply_text) : "travailleur : " + text};
}

Status expand_file(const fs::path& compressed, std::uint64_t content_size, const ZstdSink& sink,
                   std::string_view base, PatchForm form) {
    if (const std::optional<RunAccount> account = transfer_account()) {
        return expand_in_worker(*account, compressed, content_size, sink, base, form);
    }
    // The superuser's run done by its worker decompresses apart from its road as well: in a
    // worker of its own, started as the same account.
    if (has_agent_link()) {
        return expand_in_worker(
            {static_cast<unsigned>(::geteuid()), static_cast<unsigned>(::getegid())}, compressed,
            content_size, sink, base, form);
    }
    // `input` keeps the file mapped until apply_patch has returned.
    const Result<MappedFile> input = MappedFile::open(compressed, false);
    if (!input) {
        return Fail{input.error()};
    }
    return apply_patch(input->bytes(), content_size, sink, base, form);
}

namespace {

std::mutex program_lock;
std::optional<fs::path> program_override;

} // namespace

// Affects only workers started afterwards; idle ones in the pool go on with the program they run.
void set_worker_program(const fs::path& program) {
    std::lock_guard guard(program_lock);
    program_override = program;
}

// The first match wins. For a program in /usr/bin, that is /usr/bin, then
// /usr/libexec/morvane-launcher. A program that was set is returned without checking that it
// exists, which is left to the start of the worker.
fs::path worker_program() {
    {
        std::lock_guard guard(program_lock);
        if (program_override) {
            return *program_override;
        }
    }
    if (const std::optional<fs::path> running = platform::running_executable_path()) {
        const fs::path folder = running->parent_path();
        for (const fs::path& candidate :
             {folder / worker_program_name,
              folder.parent_path() / "libexec" / "morvane-launcher" / worker_program_name}) {
            std::error_code error;
            if (fs::is_regular_file(candidate, error)) {
                return candidate;
            }
        }
    }
#ifdef MORVANE_WORKER_PROGRAM
    return fs::path(MORVANE_WORKER_PROGRAM);
#else
    // An empty path is what the pool reports as a missing worker.
    return {};
#endif
}

} // namespace morvane
