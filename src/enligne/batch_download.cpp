#include "enligne/batch_download.h"

#include "base/files.h"
#include "base/text.h"
#include "enligne/mirror.h"
#include "enligne/server.h"
#include "enligne/transfer_account.h"
#include "install/tool_runner.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>

namespace morvane {

Result<std::vector<Status>> download_batch(const std::vector<BatchFile>& files,
                                           const BatchProgress& progress,
                                           const Cancellation& cancel) {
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
    const auto look = [&] {
        std::uint64_t received = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            struct stat info {};
            if (::fstat(followed[i].get(), &info) == 0) {
                sizes[i] = static_cast<std::uint64_t>(info.st_size);
            }
            over_limit = over_limit || sizes[i] > files[i].size;
            received += std::min(sizes[i], files[i].size);
        }
        if (progress) {
            progress(received);
        }
        return !over_limit && !cancel.requested();
    };
    ToolCommand command = tools::download_many(
        targets, transfer_time_limit(total), transfer_pace_for(files.empty() ? "" : files[0].url));
    if (account) {
        command = given_to(*account, std::move(command), given);
    }
    const Result<ToolOutput> curl = run_tool_watched(command, std::chrono::milliseconds(20), look);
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
        if (Status answered = transfer_result(status, exit_code); !answered) {
            outcomes.push_back(std::move(answered));
        } else if (sizes[i] != files[i].size) {
            outcomes.push_back(Fail{"Téléchargement incomplet (" + std::to_string(sizes[i]) +
                                    " octets sur " + std::to_string(files[i].size) + ")."});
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
