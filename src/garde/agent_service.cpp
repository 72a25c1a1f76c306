/*
 * Serves, on the privileged side, the requests a worker process sends over a channel.
 * run_with_worker starts the worker under the run's account, then loops: it receives a message,
 * answer_request checks its shape and passes it to a handler, and the handler's answer goes back
 * with its descriptors. The handlers share one FrontRun: the catalogue take_catalogue stores there
 * decides which versions later placements accept, so it has to arrive before the placements that
 * rely on it. Apps the worker names are looked up by a scan made here before they are moved,
 * closed or removed.
 */
#include "garde/agent_service.h"

#include "app/agent_link.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/station_report_file.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "catalogue/bundle.h"
#include "catalogue/installed.h"
#include "catalogue/sources.h"
#include "enligne/catalogue_dates.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/server_settings.h"
#include "enligne/transfer_account.h"
#include "garde/deferrals.h"
#include "install/app_lock.h"
#include "install/fetched_ahead.h"
#include "install/install_pipeline.h"
#include "install/open_app_rule.h"
#include "install/previous_versions.h"
#include "install/requests.h"
#include "install/running_apps.h"
#include "install/tidy_task.h"
#include "install/uninstall.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane {
namespace {

// Returned when the channel or the process could not be made, and by ended when the worker was
// stopped by a signal or could not be waited for.
constexpr int exit_failed = 1;

// Passes the whole failure on rather than its text alone, so that whatever else it carries reaches
// the reply. Success gives the default answer: answered, with an empty text and no files.
AgentAnswer answered(const Status& status) {
    if (!status) {
        return {true, status.failure(), {}};
    }
    return {};
}

// The payload only proposes a number and a digest: the comparison is made with the record read
// back here from the system's scope.
AgentAnswer keep_accepted_catalogue(std::string_view payload) {
    const std::optional<AcceptedCatalogue> given = parse_accepted_catalogue_text(payload);
    if (!given) {
        return refused("catalogue accepté illisible");
    }
    return answered(
        remember_if_newer(read_accepted_catalogue(RunScope::system()), *given, RunScope::system()));
}

// The catalogue the worker read, verified here with the publisher's key against this part's own
// record of the newest one accepted, and kept for the run's installs.
AgentAnswer take_catalogue(const ChannelMessage& message, FrontRun& run) {
    // The order is part of the request: the first file holds the catalogue's bytes, the second its
    // signature. Another count is refused before either index is used.
    if (message.files.size() != 2) {
        return refused("catalogue illisible");
    }
    // Read into memory once, and verified from there: the worker may still have the file open, and
    // a change it makes afterwards does not alter the bytes that were checked.
    const std::optional<std::string> bytes =
        read_handed_file(message.files[0].get(), catalogue_size_limit);
    const std::optional<std::string> signature =
        read_handed_file(message.files[1].get(), signature_size_limit);
    if (!bytes || !signature) {
        return refused("catalogue illisible");
    }
    const RunScope system = RunScope::system();
    // One reading of the record serves twice: to judge the catalogue, then to decide whether this
    // one replaces it.
    const std::optional<AcceptedCatalogue> accepted = read_accepted_catalogue(system);
    Result<VerifiedCatalogue> verified = verify_catalogue(
        *bytes, *signature, server_settings().publisher_key, accepted, std::time(nullptr));
    if (!verified) {
        return refused(verified.error());
    }
    // Without a publication date there is nothing to record, so the record stays as it was and the
    // catalogue still serves the run.
    if (verified->dates.publication) {
        // Not kept (a full disk): the catalogue still counts for this run.
        remember_if_newer(accepted, {*verified->dates.publication, verified->sha256}, system);
    }
    // Reached only once verification has passed: a refused catalogue leaves the one already held
    // by the run in place.
    run.catalogue = std::move(*verified);
    return {};
}

// An app's lock file, in the folder its installed copy lies in (as this part finds it) or the
// folder it goes to (made when missing, as an install makes it): opened here, held by the worker.
AgentAnswer lock_file_for_worker(std::string_view payload, const FrontRun& run) {
    // Two lines are expected, the identifier and then the folder, as in
    // "com.exemple.editeur\n/Applications". The identifier is checked before any path is built
    // from it.
    const std::vector<std::string_view> lines = split_text(payload, "\n");
    if (lines.size() != 2 || !is_safe_file_name(lines[0])) {
        return refused("verrou illisible");
    }
    const std::string bundle_id(lines[0]);
    const fs::path folder(lines[1]);
    const std::optional<fs::path> installed = installed_here(bundle_id, run);
    // The folder given is only compared with the two places found here. For a copy at
    // /Applications/Editeur.app, "/Applications" matches the first test, and the || then stops
    // before prepare_install_folder is called, so nothing is made for an app already in place.
    const bool its_folder =
        (installed && folder == installed->parent_path()) ||
        folder == prepare_install_folder(bundle_id, run.install_setting, RunScope::system());
    if (!its_folder) {
        return refused("verrou hors des dossiers de ce poste : " + path_text(folder));
    }
    Result<Descriptor> fd = open_app_lock_file(bundle_id, folder, RunScope::system());
    if (!fd) {
        return refused(fd.error());
    }
    AgentAnswer answer;
    // The answer takes ownership, which keeps the descriptor open until run_with_worker has sent
    // the reply.
    answer.files.push_back(std::move(*fd));
    return answer;
}

// Opens the lock file that goes with the outcomes record, creating it when missing, and hands it
// over. The lock is not taken here: the worker holds it around its Record request, which
// record_for_worker counts on.
AgentAnswer record_lock_for_worker() {
    const fs::path record = request_outcomes_path();
    // A failure to make the folder is not reported at this point: the open below then fails too
    // and gives the reason.
    std::error_code ignored;
    fs::create_directories(record.parent_path(), ignored);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs this process starts. The mode counts only
    // when the file is created.
    Descriptor lock(
        ::open(record_lock_path(record).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        return refused(system_error_text(errno));
    }
    AgentAnswer answer;
    answer.files.push_back(std::move(lock));
    return answer;
}

// Who has the app at this installed place open: for an app of the run's install folder only.
AgentAnswer open_by_for_worker(std::string_view payload, const FrontRun& run) {
    const fs::path bundle(payload);
    // This flag hides the function of the same name within the body. The path must equal a scanned
    // one element by element: "/Applications/Editeur.app/" with its final slash does not match
    // "/Applications/Editeur.app".
    bool installed_here = false;
    for (const auto& [bundle_id, app] :
         scan_installed_apps(run.install_setting, RunScope::system())) {
        installed_here = installed_here || app.path == bundle;
    }
    if (!installed_here) {
        return refused("pas une app installée de ce poste : " + path_text(bundle));
    }
    // The user IDs are joined by commas without a trailing one: 501 and 502 give "501,502". When
    // nobody has the app open the text is empty, and the answer is still a success.
    std::string users;
    for (const unsigned uid :
         users_running_inside(bundle, platform::running_programs(), RunScope::system())) {
        users += (users.empty() ? "" : ",") + std::to_string(uid);
    }
    return {true, users, {}};
}

// An installed app moved into this run's install folder for the worker.
AgentAnswer tidy_for_worker(const std::string& bundle_id, const FrontRun& run) {
    // The request brings only the identifier; the path and the executable come from the scan made
    // here.
    const std::optional<InstalledApp> app = installed_app(bundle_id, run);
    if (!app) {
        return refused("pas une app installée de ce poste : " + bundle_id);
    }
    // The name is the bundle's file name without its last extension: "Editeur 2.1.app" gives
    // "Editeur 2.1".
    const Result<fs::path> tidied = tidy_app({.current_path = app->path,
                                              .name = app->path.stem().native(),
                                              .bundle_id = bundle_id,
                                              .executable = app->executable,
                                              .install_dir = run.install_setting,
                                              .scope = RunScope::system()});
    // Sent as the failure itself, not through refused, which would keep only a text and lose
    // whether it was a deferral.
    if (!tidied) {
        return {true, tidied.failure(), {}};
    }
    return {true, tidied->native(), {}};
}

// An installed app uninstalled for the worker: closed by the run's rule (or left open, the
// uninstall deferred naming whose it is), then to the Trash.
AgentAnswer uninstall_for_worker(const std::string& bundle_id, const FrontRun& run) {
    const std::optional<fs::path> installed = installed_here(bundle_id, run);
    if (!installed) {
        return refused("pas une app installée de ce poste : " + bundle_id);
    }
    // Must come before the move to the Trash: on a failure, a deferral included, the function
    // returns before uninstall_app and the bundle stays where it is. The list returned on success
    // is not used.
    const Result<std::vector<unsigned>> closed = close_by_rule(
        bundle_id, *installed, run.open_apps, deferred_uninstall_text, RunScope::system());
    if (!closed) {
        return {true, closed.failure(), {}};
    }
    const UninstallOutcome trashed =
        uninstall_app(*installed, installed->stem().native(), bundle_id, RunScope::system());
    // The outcome has a text either way; ok decides whether it is sent as a failure or as the
    // result.
    if (!trashed.ok) {
        return refused(trashed.text);
    }
    return {true, trashed.text, {}};
}

// An installed app's kept previous version put back for the worker, by the run's rule.
AgentAnswer restore_for_worker(const std::string& bundle_id, const FrontRun& run) {
    const std::optional<fs::path> installed = installed_here(bundle_id, run);
    if (!installed) {
        return refused("pas une app installée de ce poste : " + bundle_id);
    }
    // The open-app rule is passed in, so there is no separate closing step here as there is in
    // uninstall_for_worker.
    const Result<fs::path> restored = restore_previous_version(
        installed->stem().native(), bundle_id, *installed, run.open_apps, RunScope::system());
    if (!restored) {
        return {true, restored.failure(), {}};
    }
    return {true, restored->native(), {}};
}

// The users' requests taken from the spool by this part (each file read, checked and removed
// here), handed to the worker as an unnamed file of their text.
AgentAnswer requests_for_worker() {
    const Result<TakenRequests> taken = take_requests();
    if (!taken) {
        return {true, taken.failure(), {}};
    }
    const fs::path folder = system_cache_dir();
    std::random_device random;
    const fs::path path = folder / (".demandes-" + std::to_string(random()));
    // O_EXCL makes the open fail if the name already exists, even as a link; the random number
    // only makes that unlikely. Unlinking the name right after leaves a file that lives as long as
    // a descriptor to it is open.
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    ::unlink(path.c_str());
    // The offset travels with the descriptor: without going back to the start, a plain read by the
    // worker would begin at the end of the text and find nothing.
    if (file.get() < 0 || write_all(file.get(), taken_requests_text(*taken)) != 0 ||
        ::lseek(file.get(), 0, SEEK_SET) != 0) {
        return refused("demandes non transmises : " + system_error_text(errno));
    }
    AgentAnswer answer;
    answer.files.push_back(std::move(file));
    return answer;
}

// The app's copy this part fetched ahead (and checked then), put in place for the worker when it
// is still a version of the verified catalogue, or, in the follow-up of deferred updates, which
// reads no catalogue, the version this part's record says waits; it goes unless the app is still
// open.
AgentAnswer place_ahead_for_worker(std::string_view payload, FrontRun& run) {
    // The second line goes to install_bundle as it stands, so it is bounded here: at most 512
    // bytes, and valid UTF-8.
    const std::vector<std::string_view> lines = split_text(payload, "\n");
    if (lines.size() != 2 || !is_safe_file_name(lines[0]) || lines[1].size() > 512 ||
        !is_valid_utf8(lines[1])) {
        return refused("mise en place illisible");
    }
    const std::string bundle_id(lines[0]);
    const AppEntry* entry = nullptr;
    // Entries without an online part are passed over, so entry->online has a value wherever entry
    // is set below. When several match, the last one counts. The pointer leads into run.catalogue,
    // which must not be replaced while it is in use.
    if (run.catalogue) {
        for (const AppEntry& listed : run.catalogue->entries) {
            entry = listed.bundle_id == bundle_id && listed.online ? &listed : entry;
        }
    }
    // Without a catalogue, the version the record says waits (in the follow-up), or the one
    // the source folder holds.
    std::optional<PendingUpdate> waiting;
    if (!entry && run.deferred_run) {
        const PendingUpdates pending = read_outcome_record(request_outcomes_path()).pending;
        if (const auto found = pending.find(bundle_id); found != pending.end()) {
            waiting = found->second;
        }
    }
    // Tried last: a version waiting in the record goes before the one the source folder holds now,
    // and the folder is not read when an earlier source has answered.
    if (!entry && !waiting) {
        if (const std::optional<AppEntry> held = source_folder_entry(bundle_id, run)) {
            waiting = PendingUpdate{.name = held->name, .version = held->version};
        }
    }
    if (!entry && !waiting) {
        return refused("app absente du catalogue : " + bundle_id);
    }
    // The name becomes part of a path below, so it is checked with its suffix first, whichever
    // source it came from.
    const std::string name = entry ? entry->name : waiting->name;
    if (!is_safe_file_name(name + ".app")) {
        return refused("app absente du catalogue : " + bundle_id);
    }
    const fs::path copy = fetched_ahead_dir(RunScope::system()) / bundle_id / (name + ".app");
    const std::optional<BundleInfo> info = read_bundle_info(copy);
    // The copy is judged by what its own bundle says, not by the folder it lies in. With 2.1
    // waiting, a copy that reads 2.0 or carries another identifier is dropped and refused; with a
    // catalogue entry, any version among its offers will do.
    const bool its_version = info && info->bundle_id == bundle_id &&
                             (entry ? entry->online->offers.find(info->version) != nullptr
                                    : info->version == waiting->version);
    if (!its_version) {
        drop_fetched_ahead(bundle_id, RunScope::system());
        return refused("copie préparée d'aucune version du catalogue");
    }
    const std::optional<fs::path> installed = installed_here(bundle_id, run);
    // Not run.open_apps directly: in the follow-up, the recorded deadline decides whether the app
    // is asked to quit.
    const OpenAppRule rule = update_rule_for(bundle_id, run);
    Result<fs::path> placed =
        install_bundle(copy, name, bundle_id, info->executable, installed, run.install_setting,
                       {.may_relaunch = false,
                        .open_app = rule,
                        .keep_replaced = true,
                        .scope = RunScope::system()},
                       std::string(lines[1]));
    // Noted before the result becomes an answer, since a later Record request reads run.overdue to
    // mark the app in the record.
    note_if_overdue(placed, bundle_id, rule, run);
    // A deferred placement keeps the copy for the next try. Success and any other failure remove
    // it.
    if (!placed.deferred()) {
        drop_fetched_ahead(bundle_id, RunScope::system());
    }
    if (!placed) {
        return {true, placed.failure(), {}};
    }
    return {true, placed->native(), {}};
}

// The worker's exit status; 1 when it did not exit by itself.
int ended(int pid) {
    int status = 0;
    // A signal caught during the wait gives EINTR and the wait starts again; any other error ends
    // with 1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return exit_failed;
        }
    }
    // The exit status has a meaning only for a process that exited by itself, hence the test
    // before reading it.
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    log_line("travail interrompu (signal " + std::to_string(WTERMSIG(status)) + ")");
    return exit_failed;
}

} // namespace

// Reads the whole folder on each call, with working memory of its own, so the answer shows the
// folder as it is at that moment. The first entry with the identifier counts.
std::optional<AppEntry> source_folder_entry(const std::string& bundle_id, const FrontRun& run) {
    if (!run.source_folder) {
        return std::nullopt;
    }
    BundleReadings readings;
    SourceListMemory memory;
    std::vector<AppEntry> entries;
    read_source_folder(*run.source_folder, readings, memory, entries);
    for (AppEntry& entry : entries) {
        if (entry.bundle_id == bundle_id) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

// The answer still counts as answered: the worker receives the refusal and may go on asking,
// whereas an empty optional from answer_request ends its run.
AgentAnswer refused(const std::string& why) {
    return {true, Fail{why}, {}};
}

// Scans again on each call, so an app that an earlier request placed, moved or removed is seen
// where it is now.
std::optional<InstalledApp> installed_app(const std::string& bundle_id, const FrontRun& run) {
    const InstalledMap installed = scan_installed_apps(run.install_setting, RunScope::system());
    const auto found = installed.find(bundle_id);
    // Returned as a copy, because the map ends with this function.
    return found != installed.end() ? std::optional<InstalledApp>(found->second) : std::nullopt;
}

std::optional<fs::path> installed_here(const std::string& bundle_id, const FrontRun& run) {
    const std::optional<InstalledApp> app = installed_app(bundle_id, run);
    return app ? std::optional<fs::path>(app->path) : std::nullopt;
}

void note_if_overdue(const Result<fs::path>& placed, const std::string& bundle_id,
                     const OpenAppRule& rule, FrontRun& run) {
    // All three must hold. Under a plain Defer rule the app was never asked to quit, so its
    // staying open says nothing about the deadline and is not noted.
    if (placed.deferred() && rule.kind == OpenAppRule::Kind::QuitOrDefer && run.deferred_run) {
        run.overdue.insert(bundle_id);
    }
}

std::optional<std::string> read_handed_file(int fd, std::uint64_t limit) {
    // A regular file only: a pipe or a socket could hold the front waiting on the worker.
    struct stat info {};
    // The worker may have moved the offset, which is shared between copies of a descriptor, so
    // reading starts again from 0.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    Result<std::optional<std::string>> bytes = read_open_file_at_most(fd, limit);
    // Two things can be missing: the result on a read error, and the text inside it when the file
    // exceeds the limit. Both give none.
    if (!bytes || !*bytes) {
        return std::nullopt;
    }
    return std::move(**bytes);
}

void make_privileged_folders() {
    for (const fs::path& own : {system_cache_dir(), system_settings_dir(), system_logs_dir()}) {
        open_protected_folder(own, true);
    }
}

Status make_worker_cache(const RunAccount& account) {
    // The steps below name the worker's folder relative to this descriptor, so they act in the
    // folder opened here even if a path above it is renamed meanwhile.
    const Result<Descriptor> cache = open_protected_folder(system_cache_dir(), true);
    if (!cache) {
        return Fail{cache.error()};
    }
    const std::string name(worker_cache_name);
    const std::optional<struct stat> found = status_at(cache->get(), name);
    // The mask covers the set-ID and sticky bits as well, so only an exact 0700 passes: 0750 or
    // 01700 has the folder removed and made again. The group is not compared.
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
    // Owner and mode are set on the opened folder, not by name. The umask can cut the mode given
    // to mkdirat but not the one given to fchmod, which sets the exact 0700 that the next run
    // looks for.
    if (!made || ::fchown(made->get(), account.uid, account.gid) != 0 ||
        ::fchmod(made->get(), 0700) != 0) {
        // errno speaks for fchown or fchmod only when the folder was opened; otherwise the reason
        // is in made.
        return Fail{made ? system_error_text(errno) : made.error()};
    }
    return success();
}

// Tells two kinds of bad message apart: one that breaks the channel's table gives none, which ends
// the run, while a known request with unusable content gets a refusal and the run goes on.
std::optional<AgentAnswer> answer_request(const ChannelMessage& message, FrontRun& run) {
    const std::optional<AgentRequest> request = agent_request_of(message.kind);
    if (!request) {
        return std::nullopt;
    }
    // Descriptors may come with these two requests only. How many is for the handler to check, as
    // take_catalogue does with its two.
    const bool with_files = *request == AgentRequest::Catalogue || *request == AgentRequest::Place;
    if (!with_files && !message.files.empty()) {
        return std::nullopt;
    }
    // The requests that name an app by its identifier alone.
    const bool by_identifier = *request == AgentRequest::DropAhead ||
                               *request == AgentRequest::Uninstall ||
                               *request == AgentRequest::RestoreKept ||
                               *request == AgentRequest::Tidy || *request == AgentRequest::Notice;
    // Checked once for the five requests whose whole payload is the identifier. AppLock and
    // PlaceAhead carry it as the first of two lines, and their handlers check it themselves.
    if (by_identifier && !is_safe_file_name(message.payload)) {
        return refused("identifiant illisible");
    }
    switch (*request) {
    case AgentRequest::Log:
        log_line(message.payload);
        // No reply is sent for a log line, so the worker must not wait for one: it would take the
        // answer to its next request for this one's.
        return AgentAnswer{false, std::string(), {}};
    case AgentRequest::StationReport:
        if (!run.managed.report_dir) {
            return refused("gere.json ne nomme pas de dossier de rapport");
        }
        return answered(write_report_file(*run.managed.report_dir, message.payload));
    case AgentRequest::AcceptedCatalogue:
        return keep_accepted_catalogue(message.payload);
    case AgentRequest::Catalogue:
        return take_catalogue(message, run);
    case AgentRequest::Place:
        return place_for_worker(message, run);
    case AgentRequest::AppLock:
        return lock_file_for_worker(message.payload, run);
    case AgentRequest::RecordLock:
        return record_lock_for_worker();
    case AgentRequest::TakeRequests:
        return requests_for_worker();
    case AgentRequest::PlaceAhead:
        return place_ahead_for_worker(message.payload, run);
    case AgentRequest::Record:
        return record_for_worker(message.payload, run);
    case AgentRequest::Notice:
        return notice_for_worker(message.payload, run);
    case AgentRequest::OpenBy:
        return open_by_for_worker(message.payload, run);
    case AgentRequest::DropAhead:
        drop_fetched_ahead(message.payload, RunScope::system());
        return AgentAnswer{};
    case AgentRequest::Uninstall:
        return uninstall_for_worker(message.payload, run);
    case AgentRequest::RestoreKept:
        return restore_for_worker(message.payload, run);
    case AgentRequest::Tidy:
        return tidy_for_worker(message.payload, run);
    }
    // Each case above returns, so this is reached only by a value without a case, which is treated
    // as an unknown kind.
    return std::nullopt;
}

int run_with_worker(const fs::path& tool, const std::vector<std::string>& args, FrontRun& run) {
    const RunAccount& account = run.account;
    // Only logged: the worker is started even when its cache could not be made.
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
    // This side's copy of the worker's end has to go. While it stayed open, the channel would not
    // show its end when the worker exits, and receive_message would keep waiting.
    channel->second = Descriptor(-1);
    if (!pid) {
        std::fprintf(stderr, "Erreur : %s\n", printable_text(pid.error()).c_str());
        return exit_failed;
    }
    const int link = channel->first.get();
    // Requests are served one at a time, in the order received, so the handlers can read and
    // change run without a lock.
    for (;;) {
        const Result<ChannelMessage> message = receive_message(link);
        if (!message) {
            break; // the worker has ended, or sent what is not a message of the channel
        }
        const std::optional<AgentAnswer> answer = answer_request(*message, run);
        if (!answer) {
            log_line("travail : demande hors de la table : fin du travail");
            break;
        }
        // These are bare numbers: answer still owns the descriptors and has to outlive the send.
        std::vector<int> files;
        for (const Descriptor& file : answer->files) {
            files.push_back(file.get());
        }
        if (answer->answered &&
            !send_message(link, agent_reply_kind, agent_reply_payload(answer->outcome), files)) {
            break;
        }
    }
    // Once its channel is closed the worker is done: nothing it would still do counts.
    ::kill(*pid, SIGKILL);
    // A worker that had already exited keeps its status until this wait, and the SIGKILL does not
    // change it: an exit with 0 still returns 0. One that was still running is logged as
    // interrupted by a signal and gives 1.
    return ended(*pid);
}

} // namespace morvane
