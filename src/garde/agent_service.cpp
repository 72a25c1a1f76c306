#include "garde/agent_service.h"

#include "app/agent_link.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/station_report_file.h"
#include "base/folder_at.h"
#include "base/protected_folders.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "enligne/catalogue_dates.h"
#include "enligne/transfer_account.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane {
namespace {

constexpr int exit_failed = 1;

AgentAnswer answered(const Status& status) {
    return {true, status ? std::string() : status.error()};
}

AgentAnswer keep_accepted_catalogue(std::string_view payload) {
    const std::optional<AcceptedCatalogue> given = parse_accepted_catalogue_text(payload);
    if (!given) {
        return {true, "catalogue accepté illisible"};
    }
    const RunScope system = RunScope::system();
    const std::optional<AcceptedCatalogue> kept = read_accepted_catalogue(system);
    const std::optional<AcceptedCatalogue> newer = newer_accepted(kept, given);
    if (newer == kept) {
        return {};
    }
    return answered(remember_accepted_catalogue(*newer, system));
}

// The worker's exit status; 1 when it did not exit by itself.
int ended(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return exit_failed;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    log_line("travail interrompu (signal " + std::to_string(WTERMSIG(status)) + ")");
    return exit_failed;
}

} // namespace

void make_privileged_folders() {
    for (const fs::path& own : {system_cache_dir(), system_settings_dir(), system_logs_dir()}) {
        open_protected_folder(own, true);
    }
}

Status make_worker_cache(const RunAccount& account) {
    const Result<Descriptor> cache = open_protected_folder(system_cache_dir(), true);
    if (!cache) {
        return Fail{cache.error()};
    }
    const std::string name(worker_cache_name);
    const std::optional<struct stat> found = status_at(cache->get(), name);
    const bool its_own = found && S_ISDIR(found->st_mode) && found->st_uid == account.uid &&
                         (found->st_mode & 07777) == 0700;
    if (its_own) {
        return success();
    }
    if (found) {
        // Another account's (gere.json names a new one), or not a folder: nothing of it is kept.
        if (const int removed = remove_tree_at(cache->get(), name); removed != 0) {
            return Fail{system_error_text(removed)};
        }
    }
    if (::mkdirat(cache->get(), name.c_str(), 0700) != 0) {
        return Fail{system_error_text(errno)};
    }
    const Result<Descriptor> made = open_folder_at(cache->get(), name);
    if (!made || ::fchown(made->get(), account.uid, account.gid) != 0 ||
        ::fchmod(made->get(), 0700) != 0) {
        return Fail{made ? system_error_text(errno) : made.error()};
    }
    return success();
}

std::optional<AgentAnswer> answer_request(const ChannelMessage& message,
                                          const ManagedSettings& managed) {
    const std::optional<AgentRequest> request = agent_request_of(message.kind);
    if (!request || !message.files.empty()) {
        return std::nullopt;
    }
    switch (*request) {
    case AgentRequest::Log:
        log_line(message.payload);
        return AgentAnswer{false, {}};
    case AgentRequest::StationReport:
        if (!managed.report_dir) {
            return AgentAnswer{true, "gere.json ne nomme pas de dossier de rapport"};
        }
        return answered(write_report_file(*managed.report_dir, message.payload));
    case AgentRequest::AcceptedCatalogue:
        return keep_accepted_catalogue(message.payload);
    }
    return std::nullopt;
}

int run_with_worker(const fs::path& tool, const std::vector<std::string>& args,
                    const RunAccount& account, const ManagedSettings& managed) {
    if (Status made = make_worker_cache(account); !made) {
        log_line("cache du travail : " + made.error());
    }
    Result<std::pair<Descriptor, Descriptor>> channel = make_channel();
    if (!channel) {
        std::fprintf(stderr, "Erreur : %s\n", printable_text(channel.error()).c_str());
        return exit_failed;
    }
    // The worker's channel is its descriptor 3, as the first file given to it.
    ::setenv(agent_channel_variable, "3", 1);
    const Result<int> pid =
        start_tool_process(given_to(account, {tool.native(), args}, {channel->second.get()}));
    channel->second = Descriptor(-1);
    if (!pid) {
        std::fprintf(stderr, "Erreur : %s\n", printable_text(pid.error()).c_str());
        return exit_failed;
    }
    const int link = channel->first.get();
    for (;;) {
        const Result<ChannelMessage> message = receive_message(link);
        if (!message) {
            break; // the worker has ended, or sent what is not a message of the channel
        }
        const std::optional<AgentAnswer> answer = answer_request(*message, managed);
        if (!answer) {
            log_line("travail : demande hors de la table : fin du travail");
            break;
        }
        if (answer->answered &&
            !send_message(link, agent_reply_kind,
                          std::string_view(answer->text).substr(0, agent_reply_text_limit))) {
            break;
        }
    }
    // Once its channel is closed the worker is done: nothing it would still do counts.
    ::kill(*pid, SIGKILL);
    return ended(*pid);
}

} // namespace morvane
