#pragma once

#include "app/managed_settings.h"
#include "base/channel.h"
#include "base/result.h"
#include "install/tool_runner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The privileged part of the superuser's run: it makes its own folders, starts the whole tool as
// the transfer account with a channel, and does what the worker asks of the fixed table, nothing
// else. It believes nothing the worker says beyond what each request is: a log line is a line of
// text, a report is bytes for the folder gere.json names (its own reading of the file), an
// accepted catalogue is a number and a digest, kept only when newer than the one it has.
namespace morvane {

namespace fs = std::filesystem;

// The system's cache, settings and log folders, made when missing, where nobody else can
// change them; and in the cache, the worker's own ("travail"). Best effort: the worker checks
// them again and names what is wrong.
void make_privileged_folders();

// The worker's own cache, for `account`: a real folder of its, closed to others, inside the
// system's cache; one that is anything else is removed and made anew.
Status make_worker_cache(const RunAccount& account);

// What one message of the worker asks, done: nothing to answer for the log, else the answer's
// text (empty for done). None for a message outside the table (an unknown kind, files passed):
// the worker has gone wrong, and its run ends.
struct AgentAnswer {
    bool answered = true;
    std::string text;
};
std::optional<AgentAnswer> answer_request(const ChannelMessage& message,
                                          const ManagedSettings& managed);

// Runs the whole tool with `args` as the account, serves its requests until it ends, and returns
// its exit status (1 when it was ended otherwise, or could not start).
int run_with_worker(const fs::path& tool, const std::vector<std::string>& args,
                    const RunAccount& account, const ManagedSettings& managed);

} // namespace morvane
