#include "enligne/server.h"

#include "app/paths.h"
#include "base/embedded_data.h"
#include "base/files.h"
#include "base/text.h"
#include "enligne/mirror.h"
#include "enligne/transfer_account.h"
#include "enligne/verify.h"
#include "install/tools.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane {

namespace {

// How often a running download's file is looked at: often enough that little is left to read
// when curl ends, rarely enough to cost nothing while the network is slow.
constexpr auto watch_interval = std::chrono::milliseconds(5);
constexpr std::size_t follow_block = 1024 * 1024;

// Follows the file that curl writes: hands the new bytes to the sink, notices when curl starts
// the file over, and tells when it has grown past the limit.
class FileFollower {
  public:
    // With `copy_to`, every byte read is written there too, at the same place: the file that is
    // then the download's, from the very bytes the sink was handed.
    FileFollower(int fd, std::uint64_t limit, const ByteSink& sink, int copy_to = -1)
        : fd_(fd), limit_(limit), sink_(sink), copy_to_(copy_to) {}

    // One look at the file; false when the download must end now.
    bool look() {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            failure_ = system_error_text(errno);
            return false;
        }
        received_.size = static_cast<std::uint64_t>(info.st_size);
        if (received_.size > limit_) {
            received_.over_limit = true;
            return false;
        }
        // A retry cuts the file back to nothing before it writes again.
        received_.rewritten = received_.rewritten || received_.size < consumed_;
        if ((!sink_ && copy_to_ < 0) || received_.rewritten) {
            return true;
        }
        block_.resize(follow_block);
        while (consumed_ < received_.size) {
            const auto wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(block_.size(), received_.size - consumed_));
            const ssize_t got = ::pread(fd_, block_.data(), wanted, static_cast<off_t>(consumed_));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failure_ = system_error_text(errno);
                return false;
            }
            if (got == 0) {
                break; // cut back meanwhile: the next look sees it
            }
            const std::string_view bytes(block_.data(), static_cast<std::size_t>(got));
            if (copy_to_ >= 0) {
                if (const int error = write_at(bytes); error != 0) {
                    failure_ = system_error_text(error);
                    return false;
                }
            }
            if (sink_) {
                if (Status taken = sink_(bytes); !taken) {
                    failure_ = taken.error();
                    return false;
                }
            }
            consumed_ += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    const Received& received() const { return received_; }
    const std::optional<std::string>& failure() const { return failure_; }

  private:
    int write_at(std::string_view bytes) const {
        std::uint64_t offset = consumed_;
        while (!bytes.empty()) {
            const ssize_t wrote =
                ::pwrite(copy_to_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return wrote < 0 ? errno : EIO;
            }
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
            offset += static_cast<std::uint64_t>(wrote);
        }
        return 0;
    }

    int fd_;
    std::uint64_t limit_;
    const ByteSink& sink_;
    int copy_to_;
    std::uint64_t consumed_ = 0;
    Received received_;
    std::optional<std::string> failure_;
    std::vector<char> block_;
};

} // namespace

Status transfer_result(const std::string& status, int curl_exit_code) {
    if (status == "200") {
        // Answered, then ended by curl for not keeping the pace it had to: what arrived is not
        // the whole file, and the server (or the mirror) did not send it in time. A transfer cut
        // otherwise is judged by what the file holds.
        return curl_exit_code == 28 ? Status(Fail{no_answer_in_time_text}) : success();
    }
    if (!status.empty() && status != "000") {
        if (status == "404") {
            return Fail{"Fichier absent du serveur Morvane (catalogue à republier ?)."};
        }
        return Fail{"Serveur Morvane : réponse HTTP " + status + "."};
    }
    // No answer at all: curl's exit code names the cause (its documented codes).
    switch (curl_exit_code) {
    case 6:
        return Fail{no_name_text};
    case 7:
        return Fail{refused_connection_text};
    case 28:
        return Fail{no_answer_in_time_text};
    case 35:
    case 51:
    case 53:
    case 54:
    case 58:
    case 59:
    case 60:
    case 64:
    case 66:
    case 77:
    case 80:
    case 82:
    case 83:
    case 90:
    case 91:
        return Fail{refused_certificate_text};
    default:
        return Fail{unreachable_text};
    }
}

bool is_no_answer(std::string_view failure) {
    for (const std::string_view text :
         {no_name_text, refused_connection_text, no_answer_in_time_text, refused_certificate_text,
          unreachable_text, too_slow_text}) {
        if (failure == text) {
            return true;
        }
    }
    return false;
}

std::uint64_t transfer_time_limit(std::uint64_t limit) {
    constexpr std::uint64_t least_seconds = 900;
    constexpr std::uint64_t slowest_bytes_per_second = 64 * 1024;
    // The + 1 makes up for the division rounding down. A limit of 10 MiB gives 161 seconds, raised
    // to 900; 100 MiB gives 1601.
    return std::max(least_seconds, limit / slowest_bytes_per_second + 1);
}

Result<Received> download_bounded(std::string_view url, const fs::path& output, std::uint64_t limit,
                                  const ByteSink& sink, Deadline deadline,
                                  const Cancellation& cancel) {
    if (output.has_parent_path()) {
        std::error_code error;
        fs::create_directories(output.parent_path(), error);
        if (error) {
            return Fail{"Cache : " + system_error_text(error.value())};
        }
    }
    // The file followed must be the one curl writes now, not one left by an earlier download:
    // it is made anew here and curl writes into it.
    std::error_code ignored;
    fs::remove(output, ignored);
    const std::optional<RunAccount> account = transfer_account();
    const Descriptor fd(
        ::open(output.c_str(),
               (account ? O_RDWR : O_RDONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return Fail{"Cache : " + system_error_text(errno)};
    }
    // Given to the transfer account, curl writes an unnamed file of its own, followed and
    // copied into the output as it grows.
    Descriptor incoming(-1);
    if (account) {
        Result<Descriptor> made = make_incoming_file(output.parent_path(), *account);
        if (!made) {
            return Fail{"Cache : " + made.error()};
        }
        incoming = std::move(*made);
    }
    const int written = account ? incoming.get() : fd.get();
    FileFollower follower(written, limit, sink, account ? fd.get() : -1);
    bool stopped = false;
    bool late = false;
    bool cancelled = false;
    ToolCommand command = tools::download(account ? fs::path(given_file_path(0)) : output, url,
                                          transfer_time_limit(limit), transfer_pace_for(url));
    if (account) {
        command = given_to(*account, std::move(command), {incoming.get()});
    }
    const Result<ToolOutput> curl = run_tool_watched(command, watch_interval, [&] {
        late = deadline && std::chrono::steady_clock::now() > *deadline;
        cancelled = cancel.requested();
        stopped = late || cancelled || !follower.look();
        return !stopped;
    });
    if (!curl) {
        return Fail{"curl : " + curl.error()};
    }
    if (cancelled) {
        return Fail{cancelled_text};
    }
    if (late) {
        return Fail{too_slow_text};
    }
    if (!stopped) {
        follower.look(); // what arrived since the last look
    }
    if (follower.failure()) {
        return Fail{*follower.failure()};
    }
    // Started over by curl: the copy is made again from the start, for the caller to judge.
    if (account && follower.received().rewritten) {
        if (::ftruncate(fd.get(), 0) != 0) {
            return Fail{"Cache : " + system_error_text(errno)};
        }
        FileFollower again(written, limit, {}, fd.get());
        again.look();
        if (again.failure()) {
            return Fail{"Cache : " + *again.failure()};
        }
    }
    if (follower.received().over_limit) {
        // The transfer was ended, so the status curl would have printed is unknown.
        struct stat info {};
        Received received = follower.received();
        if (::fstat(written, &info) == 0) {
            received.size = std::max(received.size, static_cast<std::uint64_t>(info.st_size));
        }
        return received;
    }
    if (Status answered = transfer_result(tool_text(curl->stdout_bytes), curl->exit_code);
        !answered) {
        return Fail{answered.error()};
    }
    return follower.received();
}

Status curl_download(std::string_view url, const fs::path& output, std::uint64_t limit,
                     Deadline deadline, const Cancellation& cancel) {
    // With no sink, a restarted transfer needs no special care: no bytes of the earlier attempt
    // were handed on.
    const Result<Received> received = download_bounded(url, output, limit, {}, deadline, cancel);
    if (!received) {
        return Fail{received.error()};
    }
    if (received->over_limit) {
        return Fail{incomplete_text(received->size, limit)};
    }
    return success();
}

std::uint64_t download_limit(const FileManifest& manifest, std::uint64_t unannounced) {
    // A manifest size of 0 counts as not announced, and the caller's own bound applies instead.
    return manifest.size != 0 ? manifest.size : unannounced;
}

} // namespace morvane
