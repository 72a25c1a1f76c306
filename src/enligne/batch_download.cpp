#include "enligne/batch_download.h"

#include "base/files.h"
#include "base/text.h"
#include "enligne/mirror.h"
#include "enligne/server.h"
#include "enligne/transfer_account.h"
#include "enligne/verify.h"
#include "install/tool_runner.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr std::size_t follow_block = 1024 * 1024;

// Hands each file's new bytes to its sink, the files in their order.
class OrderedFollower {
  public:
    OrderedFollower(const std::vector<Descriptor>& files, const std::vector<BatchFile>& sizes,
                    const std::vector<ByteSink>& sinks)
        : files_(files), sizes_(sizes), sinks_(sinks), consumed_(files.size(), 0),
          failures_(files.size()) {}

    // What arrived of the files; false when the run must end now.
    bool follow(const std::vector<std::uint64_t>& sizes) {
        while (current_ < files_.size()) {
            const std::uint64_t size = std::min(sizes[current_], sizes_[current_].size);
            std::uint64_t& consumed = consumed_[current_];
            if (size < consumed) {
                failures_[current_] = "Téléchargement recommencé en cours de route.";
                return false;
            }
            block_.resize(follow_block);
            while (consumed < size) {
                const auto wanted = static_cast<std::size_t>(
                    std::min<std::uint64_t>(block_.size(), size - consumed));
                const ssize_t got = ::pread(files_[current_].get(), block_.data(), wanted,
                                            static_cast<off_t>(consumed));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got == 0) {
                    return true; // cut back meanwhile: the next look sees it
                }
                if (got < 0) {
                    failures_[current_] = "Cache : " + system_error_text(errno);
                    return false;
                }
                const std::string_view bytes(block_.data(), static_cast<std::size_t>(got));
                if (Status taken = sinks_[current_](bytes); !taken) {
                    failures_[current_] = taken.error();
                    return false;
                }
                consumed += static_cast<std::uint64_t>(got);
            }
            if (consumed < sizes_[current_].size) {
                return true; // still arriving
            }
            ++current_;
        }
        return true;
    }

    // Why a file's bytes stopped going to its sink: the sink's refusal, or curl starting the
    // file over.
    const std::optional<std::string>& refusal(std::size_t i) const { return failures_[i]; }
    // Whether every byte of a file went to its sink.
    bool handed_whole(std::size_t i) const { return consumed_[i] == sizes_[i].size; }

  private:
    const std::vector<Descriptor>& files_;
    const std::vector<BatchFile>& sizes_;
    const std::vector<ByteSink>& sinks_;
    std::vector<std::uint64_t> consumed_;
    std::vector<std::optional<std::string>> failures_;
    std::size_t current_ = 0;
    std::vector<char> block_;
};

} // namespace

Result<std::vector<Status>> download_batch(const std::vector<BatchFile>& files,
                                           const BatchProgress& progress,
                                           const Cancellation& cancel, const BatchFollow& follow) {
    const std::vector<ByteSink>& sinks = follow.sinks;
    if (!sinks.empty() && sinks.size() != files.size()) {
        return Fail{"téléchargement groupé : un suivi par fichier"};
    }
    // Each file is made anew and followed through a descriptor of its own, as one download is.
    // Given to the transfer account, curl writes unnamed files of its own instead, each copied
    // into its output once curl is gone.
    const std::optional<RunAccount> account = transfer_account();
    std::vector<Descriptor> followed;
    std::vector<int> given;
    std::vector<tools::DownloadTarget> targets;
    std::uint64_t total = 0;
    for (const BatchFile& file : files) {
        Descriptor fd(-1);
        if (account) {
            Result<Descriptor> made = make_incoming_file(file.output.parent_path(), *account);
            if (!made) {
                return Fail{"Cache : " + made.error()};
            }
            fd = std::move(*made);
            given.push_back(fd.get());
        } else {
            std::error_code ignored;
            fs::remove(file.output, ignored);
            fd = Descriptor(::open(file.output.c_str(),
                                   O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd.get() < 0) {
                return Fail{"Cache : " + system_error_text(errno)};
            }
        }
        followed.push_back(std::move(fd));
        targets.push_back(
            {account ? fs::path(given_file_path(given.size() - 1)) : file.output, file.url});
        total += file.size;
    }
    std::vector<std::uint64_t> sizes(files.size(), 0);
    bool over_limit = false;
    bool followed_ok = true;
    std::vector<char> told(files.size(), 0);
    OrderedFollower follower(followed, files, sinks);
    const auto look = [&] {
        std::uint64_t received = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            struct stat info {};
            if (::fstat(followed[i].get(), &info) == 0) {
                sizes[i] = static_cast<std::uint64_t>(info.st_size);
            }
            over_limit = over_limit || sizes[i] > files[i].size;
            received += std::min(sizes[i], files[i].size);
            if (follow.written && !told[i] && sizes[i] == files[i].size) {
                told[i] = 1;
                follow.written(i);
            }
        }
        if (progress) {
            progress(received);
        }
        followed_ok = followed_ok && (sinks.empty() || follower.follow(sizes));
        return !over_limit && followed_ok && !cancel.requested();
    };
    ToolCommand command = tools::download_many(
        targets, transfer_time_limit(total), transfer_pace_for(files.empty() ? "" : files[0].url));
    if (account) {
        command = given_to(*account, std::move(command), given);
    }
    // Followed more often when the bytes go on as they come: what remains to hand on when curl
    // ends is then little.
    const auto interval = std::chrono::milliseconds(sinks.empty() ? 20 : 5);
    const Result<ToolOutput> curl = run_tool_watched(command, interval, look);
    if (!curl) {
        return Fail{"curl : " + curl.error()};
    }
    if (cancel.requested()) {
        return Fail{cancelled_text};
    }
    look();
    std::istringstream statuses(curl->stdout_bytes);
    std::vector<Status> outcomes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string status;
        std::getline(statuses, status);
        status = std::string(trim_white_space(status));
        // curl's exit code is the run's, its last transfer's: a file the server answered is
        // judged by what it holds.
        const int exit_code = status == "200" ? 0 : curl->exit_code;
        const std::optional<std::string> refused =
            sinks.empty() ? std::nullopt : follower.refusal(i);
        if (sizes[i] > files[i].size) {
            // Ended for it: the status curl would have printed is unknown.
            outcomes.push_back(Fail{incomplete_text(sizes[i], files[i].size)});
        } else if (refused) {
            outcomes.push_back(Fail{*refused}); // its sink refused it, or curl started it over
        } else if (Status answered = transfer_result(status, exit_code); !answered) {
            outcomes.push_back(std::move(answered));
        } else if (sizes[i] != files[i].size) {
            outcomes.push_back(Fail{incomplete_text(sizes[i], files[i].size)});
        } else if (!sinks.empty() && !follower.handed_whole(i)) {
            outcomes.push_back(Fail{"Téléchargement interrompu."});
        } else if (account) {
            const Status copied = copy_incoming(followed[i].get(), files[i].output, files[i].size);
            outcomes.push_back(copied ? success() : Status(Fail{"Cache : " + copied.error()}));
        } else {
            outcomes.push_back(success());
        }
    }
    return outcomes;
}

} // namespace morvane
