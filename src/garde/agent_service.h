#pragma once

#include "app/managed_settings.h"
#include "base/channel.h"
#include "base/result.h"
#include "catalogue/installed.h"
#include "enligne/catalogue_verify.h"
#include "install/open_app_rule.h"
#include "install/tool_runner.h"
#include "install/update_deadline.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The privileged part of the superuser's run: it makes its own folders, starts the whole tool as
// the transfer account with a channel, and does what the worker asks of the fixed table, nothing
// else. It believes nothing the worker says beyond what each request is: a log line is a line of
// text, a report is bytes for the folder gere.json names (its own reading of the file), an
// accepted catalogue is a number and a digest, kept only when newer than the one it has, a
// catalogue counts once it verifies it itself, and a copy is installed only as the version of
// that catalogue its file list or its archive proves.
namespace morvane {

namespace fs = std::filesystem;

// What the privileged part knows of the run by itself: the administrator's file, the account it
// gave the worker, the install folder and the open-app rule the command line and gere.json give,
// and the catalogue it verified.
struct FrontRun {
    ManagedSettings managed;
    RunAccount account;
    fs::path install_setting;
    // The run's source folder, when it reads one rather than the server.
    std::optional<fs::path> source_folder;
    OpenAppRule open_apps{OpenAppRule::Kind::Defer};
    std::optional<VerifiedCatalogue> catalogue;
    // The follow-up of deferred updates ("--differees"): an open app's update goes in by the
    // deadline of this part's own record, by gere.json's rules.
    bool deferred_run = false;
    DeadlineRules deadlines;
    // The apps the follow-up asked to quit by their deadline, which stayed open.
    std::set<std::string> overdue;
};

// The whole of a regular file the worker handed over, from its start, at most `limit` bytes;
// none when it is larger, of another kind, or unreadable.
std::optional<std::string> read_handed_file(int fd, std::uint64_t limit);

// The system's cache, settings and log folders, made when missing, where nobody else can
// change them. Best effort: the worker checks them again and names what is wrong.
void make_privileged_folders();

// The worker's own cache, for `account`: a real folder of its, closed to others, inside the
// system's cache; one that is anything else is removed and made anew.
Status make_worker_cache(const RunAccount& account);

// What one message of the worker asks, done: nothing to answer for the log, else the outcome
// (a text when done, a failure, deferred or not) and the files handed over. None for a message
// outside the table (an unknown kind, files where none go): the worker has gone wrong, and its
// run ends.
struct AgentAnswer {
    bool answered = true;
    Result<std::string> outcome = std::string();
    std::vector<Descriptor> files;
};
std::optional<AgentAnswer> answer_request(const ChannelMessage& message, FrontRun& run);

// A staged copy or an archive put in place for the worker, as `Place` asks (see
// install/front_placement.h).
AgentAnswer place_for_worker(const ChannelMessage& message, FrontRun& run);

// The worker's request refused, saying why.
AgentAnswer refused(const std::string& why);

// The installed copy of an app of this station, as this part finds it; its path.
std::optional<InstalledApp> installed_app(const std::string& bundle_id, const FrontRun& run);
std::optional<fs::path> installed_here(const std::string& bundle_id, const FrontRun& run);

// The app as the run's source folder holds it, read by this part; none without a source folder
// or when it holds no such app.
std::optional<AppEntry> source_folder_entry(const std::string& bundle_id, const FrontRun& run);

// An update the follow-up asked to quit by its deadline, whose app stayed open: noted so.
void note_if_overdue(const Result<fs::path>& placed, const std::string& bundle_id,
                     const OpenAppRule& rule, FrontRun& run);

// Runs the whole tool with `args` as the run's account, serves its requests until it ends, and
// returns its exit status (1 when it was ended otherwise, or could not start).
int run_with_worker(const fs::path& tool, const std::vector<std::string>& args, FrontRun& run);

} // namespace morvane
