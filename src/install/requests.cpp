#include "install/requests.h"

#include "app/agent_link.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/local_time.h"
#include "base/protected_folders.h"
#include "base/system_folders.h"
#include "base/text.h"
#include "base/users.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

using nlohmann::json;

constexpr std::uint64_t largest_request = 1024;
// The agent's whole record: a line or two per app of the suite, and the recent answers.
constexpr std::uint64_t largest_outcomes = 1024 * 1024;
// An app's identifier is a short reverse domain name.
constexpr std::size_t longest_identifier = 255;
constexpr mode_t spool_mode = 01733;
constexpr const char* spool_name = "demandes";
// Where a spool holding what the agent cannot remove is put, whole, out of its watcher's sight.
constexpr const char* set_aside_name = "demandes écartées";
constexpr const char* request_suffix = ".demande";
constexpr std::size_t id_length = 32;

// A user asks for a few apps at a time; a flood of one user's files is emptied all the same, but
// only this many of each are read a run, the oldest, and never at the expense of another user's.
constexpr std::size_t most_requests_per_user = 32;
// A spool flooded past this is emptied over several runs.
constexpr std::size_t most_entries_a_run = 100000;
// Refusals said one by one for each user, before they are only counted.
constexpr std::size_t refusals_said_per_user = 10;

// Answers are for the windows that wait for them: a week is long enough, and no user's answers
// push out another's.
constexpr std::int64_t answers_kept_seconds = 7 * 24 * 3600;
constexpr std::size_t answers_kept_per_user = 64;

std::string random_id() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string id;
    for (std::size_t i = 0; i < id_length; ++i) {
        id += digits[random() % 16];
    }
    return id;
}

// The identity of a request from its file's name, when it is named as the windows name theirs.
std::string id_of_file_name(const std::string& name) {
    if (name.size() != id_length + std::string_view(request_suffix).size() ||
        !name.ends_with(request_suffix)) {
        return "";
    }
    const std::string id = name.substr(0, id_length);
    const bool hexadecimal = std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    return hexadecimal ? id : "";
}

// Whether the spool named in the open settings folder is the superuser's folder of mode 1733.
Status check_spool(const std::optional<struct stat>& spool) {
    if (!spool || !S_ISDIR(spool->st_mode) || !owned_by_superuser(spool->st_uid) ||
        (spool->st_mode & 07777) != spool_mode) {
        return Fail{"le dossier des demandes n'est pas celui de l'administrateur"};
    }
    return success();
}

// The spool held open by the agent, and the settings folder it lies in.
struct AgentSpool {
    Descriptor settings;
    Descriptor spool;
};

// Makes the spool when it is missing, in the system's settings folder, and opens it.
Result<Descriptor> make_spool_in(int settings) {
    if (::mkdirat(settings, spool_name, 0700) == 0) {
        const Result<Descriptor> made = open_folder_at(settings, spool_name);
        if (!made || ::fchmod(made->get(), spool_mode) != 0) {
            return Fail{std::string(spool_name) + " : " + system_error_text(errno)};
        }
    }
    Result<Descriptor> spool = open_folder_at(settings, spool_name);
    if (!spool) {
        return spool;
    }
    struct stat info {};
    if (::fstat(spool->get(), &info) != 0) {
        return Fail{system_error_text(errno)};
    }
    if (Status checked = check_spool(info); !checked) {
        return Fail{checked.error()};
    }
    return spool;
}

Result<AgentSpool> open_agent_spool() {
    Result<Descriptor> settings = open_protected_folder(system_settings_dir(), true);
    if (!settings) {
        return Fail{settings.error()};
    }
    Result<Descriptor> spool = make_spool_in(settings->get());
    if (!spool) {
        return Fail{spool.error()};
    }
    return AgentSpool{std::move(*settings), std::move(*spool)};
}

// A regular file of the spool, to be read: where it is, its name, and what it was when listed.
struct Candidate {
    int folder = -1;
    std::string name;
    struct stat info {};
};

bool older(const Candidate& a, const Candidate& b) {
    const std::int64_t a_time = stamp_of(a.info).changed_ns, b_time = stamp_of(b.info).changed_ns;
    return a_time != b_time ? a_time < b_time : a.name < b.name;
}

// The refusals of a run, said a few a user and then counted, so that no flood floods the log.
class Refusals {
  public:
    explicit Refusals(std::vector<std::string>& lines) : lines_(lines) {}

    void say(uid_t uid, const std::string& why) {
        std::size_t& said = said_[uid];
        if (++said <= refusals_said_per_user) {
            lines_.push_back("demande refusée" + from(uid) + " : " + why);
        }
    }
    void evicted(uid_t uid) { ++evicted_[uid]; }

    // The counts of what was not said one by one.
    void finish() {
        for (const auto& [uid, said] : said_) {
            if (said > refusals_said_per_user) {
                lines_.push_back(std::to_string(said - refusals_said_per_user) +
                                 " autres fichiers refusés" + from(uid));
            }
        }
        for (const auto& [uid, count] : evicted_) {
            lines_.push_back(std::to_string(count) + " demandes retirées sans être lues" +
                             from(uid) + " : au plus " + std::to_string(most_requests_per_user) +
                             " d'un même utilisateur à la fois");
        }
    }

  private:
    std::string from(uid_t uid) {
        auto [name, added] = names_.try_emplace(uid);
        if (added) {
            name->second = user_name(uid);
        }
        return " (de " + name->second + ")";
    }

    std::vector<std::string>& lines_;
    std::map<uid_t, std::size_t> said_;
    std::map<uid_t, std::size_t> evicted_;
    std::map<uid_t, std::string> names_;
};

// What a look through a spool left: each user's oldest regular files, to be read, and the names
// of what could not be removed.
struct Sweep {
    std::map<uid_t, std::vector<Candidate>> kept; // each user's, oldest first
    std::vector<std::string> stuck;
};

void remove_or_note(int folder, const std::string& name, Sweep& sweep) {
    if (remove_tree_at(folder, name) != 0) {
        sweep.stuck.push_back(name);
    }
}

// Looks at every entry of the spool once: what is not a regular file of its own (a link, a folder
// however deep, a device, a hard link) is refused and removed at once; of each user's regular
// files only the oldest few are kept to be read, the others removed unread.
Sweep sweep_spool(int folder, Refusals& refusals) {
    Sweep sweep;
    std::size_t looked_at = 0;
    visit_folder_at(folder, [&](const std::string& name) {
        const std::optional<struct stat> info = status_at(folder, name);
        if (!info) {
            return true; // gone already
        }
        if (!S_ISREG(info->st_mode) || info->st_nlink != 1) {
            refusals.say(info->st_uid,
                         S_ISLNK(info->st_mode) ? "un lien" : "pas un fichier ordinaire");
            remove_or_note(folder, name, sweep);
        } else {
            std::vector<Candidate>& own = sweep.kept[info->st_uid];
            const Candidate candidate{folder, name, *info};
            own.insert(std::upper_bound(own.begin(), own.end(), candidate, older), candidate);
            if (own.size() > most_requests_per_user) {
                refusals.evicted(info->st_uid);
                remove_or_note(folder, own.back().name, sweep);
                own.pop_back();
            }
        }
        return ++looked_at < most_entries_a_run;
    });
    return sweep;
}

// Reads one file of the spool and removes it, whatever it held.
Result<AppRequest> take_one(const Candidate& candidate, std::vector<std::string>& stuck) {
    const Descriptor fd(::openat(candidate.folder, candidate.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int open_error = errno;
    struct stat info {};
    const bool looked = fd.get() >= 0 && ::fstat(fd.get(), &info) == 0;
    const bool same =
        looked && S_ISREG(info.st_mode) && info.st_nlink == 1 && same_file(info, candidate.info);
    std::optional<std::string> bytes;
    if (same && static_cast<std::uint64_t>(info.st_size) <= largest_request) {
        Result<std::optional<std::string>> read = read_open_file_at_most(fd.get(), largest_request);
        if (read && *read) {
            bytes = std::move(**read);
        }
    }
    if (remove_tree_at(candidate.folder, candidate.name) != 0) {
        stuck.push_back(candidate.name);
    }
    if (fd.get() < 0) {
        return Fail{open_error == ELOOP ? "un lien" : system_error_text(open_error)};
    }
    if (!same) {
        return Fail{"pas un fichier ordinaire"};
    }
    if (!bytes) {
        return Fail{"plus de " + std::to_string(largest_request) + " octets"};
    }
    const std::optional<AppRequest> request = parse_request(*bytes);
    if (!request) {
        return Fail{"pas une demande"};
    }
    return *request;
}

// Takes the swept files, oldest first whoever left them.
void take_swept(Sweep& sweep, Refusals& refusals, TakenRequests& taken) {
    std::vector<Candidate> all;
    for (auto& [uid, own] : sweep.kept) {
        all.insert(all.end(), own.begin(), own.end());
    }
    std::sort(all.begin(), all.end(), older);
    for (const Candidate& candidate : all) {
        const Result<AppRequest> request = take_one(candidate, sweep.stuck);
        if (!request) {
            refusals.say(candidate.info.st_uid, request.error());
            continue;
        }
        taken.requests.push_back(
            {*request, id_of_file_name(candidate.name), candidate.info.st_uid});
    }
}

// Removes what earlier runs set aside, as far as it now goes.
void clear_set_aside(int settings) {
    const Result<Descriptor> aside = open_folder_at(settings, set_aside_name);
    if (!aside) {
        return;
    }
    for (const std::string& entry : list_folder_at(aside->get())) {
        remove_tree_at(aside->get(), entry);
    }
}

// Something in the spool cannot be removed (a mount point, a file the system protects): the spool
// goes aside whole, and a new empty one takes its place, so that its watcher does not start the
// agent again and again for what it cannot take. The spool that went aside, held open, to take
// the requests that were being left as it moved.
Result<Descriptor> set_spool_aside(AgentSpool& spool, const std::string& stuck,
                                   std::vector<std::string>& said) {
    if (::mkdirat(spool.settings.get(), set_aside_name, 0700) != 0 && errno != EEXIST) {
        return Fail{system_error_text(errno)};
    }
    const Result<Descriptor> aside = open_folder_at(spool.settings.get(), set_aside_name);
    if (!aside) {
        return Fail{aside.error()};
    }
    const std::string name = std::to_string(std::time(nullptr)) + "-" + random_id();
    if (::renameat(spool.settings.get(), spool_name, aside->get(), name.c_str()) != 0) {
        return Fail{system_error_text(errno)};
    }
    Result<Descriptor> fresh = make_spool_in(spool.settings.get());
    if (!fresh) {
        return Fail{fresh.error()};
    }
    said.push_back("dossier des demandes remplacé par un dossier vide : « " +
                   printable_text(stuck) + " » ne peut en être retiré ; l'ancien est dans « " +
                   set_aside_name + " »");
    Descriptor moved = std::move(spool.spool);
    spool.spool = std::move(*fresh);
    return moved;
}

RequestOutcome outcome_of(const json& value) {
    return {value["action"], *result_of_word(value["resultat"].get<std::string>()), value["texte"],
            value["epoque"].get<std::int64_t>()};
}

bool is_outcome(const json& value) {
    return value.is_object() && value.value("action", json()).is_string() &&
           value.value("resultat", json()).is_string() &&
           result_of_word(value["resultat"].get<std::string>()) &&
           value.value("texte", json()).is_string() &&
           value.value("epoque", json()).is_number_integer();
}

} // namespace

OutcomeRecord parse_outcome_record(std::string_view bytes) {
    OutcomeRecord record;
    const json root = json::parse(bytes, nullptr, false);
    if (!root.is_object()) {
        return record;
    }
    if (root.contains("apps") && root["apps"].is_object()) {
        for (const auto& [bundle_id, value] : root["apps"].items()) {
            if (is_outcome(value)) {
                record.apps[bundle_id] = outcome_of(value);
            }
        }
    }
    if (root.contains("demandes") && root["demandes"].is_object()) {
        record.answers_requests = true;
        for (const auto& [id, value] : root["demandes"].items()) {
            if (is_outcome(value) && value.value("bundle", json()).is_string() &&
                value.value("uid", json()).is_number_unsigned()) {
                record.requests[id] = {value["bundle"], value["uid"].get<uid_t>(),
                                       outcome_of(value)};
            }
        }
    }
    if (root.contains("en_attente")) {
        record.pending = parse_pending(root["en_attente"]);
    }
    return record;
}

namespace {

// The answers worth keeping: a week's, the newest of each user.
RequestAnswers kept_answers(const RequestAnswers& answers, std::int64_t now) {
    std::map<uid_t, std::vector<RequestAnswers::const_iterator>> by_user;
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        if (now - it->second.outcome.when <= answers_kept_seconds) {
            by_user[it->second.uid].push_back(it);
        }
    }
    RequestAnswers kept;
    for (auto& [uid, own] : by_user) {
        std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
            return a->second.outcome.when > b->second.outcome.when;
        });
        own.resize(std::min(own.size(), answers_kept_per_user));
        for (const auto& it : own) {
            kept.insert(*it);
        }
    }
    return kept;
}

} // namespace

json outcome_json(const RequestOutcome& outcome) {
    return {{"action", outcome.action},
            {"resultat", result_word(outcome.result)},
            {"texte", outcome.text},
            {"quand", iso_local_time(outcome.when)},
            {"epoque", outcome.when}};
}

std::string_view result_word(RequestResult result) {
    switch (result) {
    case RequestResult::Done:
        return "fait";
    case RequestResult::Failed:
        return "echec";
    case RequestResult::Deferred:
        return "differe";
    case RequestResult::NothingToDo:
        return "rien_a_faire";
    case RequestResult::Planned:
        return "prevu";
    }
    return "";
}

std::optional<RequestResult> result_of_word(std::string_view word) {
    for (const RequestResult result :
         {RequestResult::Done, RequestResult::Failed, RequestResult::Deferred,
          RequestResult::NothingToDo, RequestResult::Planned}) {
        if (result_word(result) == word) {
            return result;
        }
    }
    return std::nullopt;
}

// These words are the format of the request files: write_request and parse_request must agree on
// them, so changing one makes waiting requests unreadable.
std::string_view action_word(RequestedAction action) {
    switch (action) {
    case RequestedAction::Install:
        return "installer";
    case RequestedAction::Update:
        return "mettre-a-jour";
    case RequestedAction::Uninstall:
        return "desinstaller";
    }
    return "";
}

std::optional<RequestedAction> action_of_word(std::string_view word) {
    // Searching through action_word keeps a single table for both directions. A new action must be
    // added to this list too, or its word is written but refused when read.
    for (const RequestedAction action :
         {RequestedAction::Install, RequestedAction::Update, RequestedAction::Uninstall}) {
        if (action_word(action) == word) {
            return action;
        }
    }
    return std::nullopt;
}

fs::path requests_dir() {
    return system_settings_dir() / spool_name;
}

fs::path request_outcomes_path() {
    return system_settings_dir() / "etat.json";
}

std::optional<AppRequest> parse_request(std::string_view bytes) {
    // Size and encoding are tested before the parser sees the bytes.
    if (bytes.size() > largest_request || !is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    const json root = json::parse(bytes, nullptr, false);
    // Exactly these two keys: a request with a third one is refused whole, so a reader must know a
    // new field before any writer adds it.
    if (!root.is_object() || root.size() != 2 || !root.contains("bundle") ||
        !root.contains("action") || !root["bundle"].is_string() || !root["action"].is_string()) {
        return std::nullopt;
    }
    const std::string bundle_id = root["bundle"];
    const std::optional<RequestedAction> action = action_of_word(root["action"].get<std::string>());
    if (!action || bundle_id.empty() || bundle_id.size() > longest_identifier) {
        return std::nullopt;
    }
    return AppRequest{bundle_id, *action};
}

std::string request_bytes(const AppRequest& request) {
    return json{{"bundle", request.bundle_id}, {"action", action_word(request.action)}}.dump();
}

Result<std::string> write_request(const AppRequest& request) {
    // The spool may be searched but not read by users: it is never opened, only named from the
    // settings folder, which nobody but the superuser can change.
    const Result<Descriptor> settings = open_protected_folder(system_settings_dir());
    if (!settings) {
        return Fail{settings.error()};
    }
    if (Status spool = check_spool(status_at(settings->get(), spool_name)); !spool) {
        return Fail{spool.error()};
    }
    const std::string bytes = request_bytes(request);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string id = random_id();
        const std::string name = std::string(spool_name) + "/" + id + request_suffix;
        Descriptor fd(::openat(settings->get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST) {
            continue;
        }
        if (fd.get() < 0) {
            return Fail{system_error_text(errno)};
        }
        if (const int error = write_all(fd.get(), bytes); error != 0) {
            ::unlinkat(settings->get(), name.c_str(), 0);
            return Fail{system_error_text(error)};
        }
        return id;
    }
    return Fail{system_error_text(EEXIST)};
}

Status make_request_spool() {
    const Result<AgentSpool> spool = open_agent_spool();
    return spool ? success() : Status(Fail{spool.error()});
}

std::string taken_requests_text(const TakenRequests& taken) {
    const auto plain = [](std::string_view field) {
        return field.find_first_of("\t\n") == std::string_view::npos;
    };
    std::string text;
    for (const TakenRequest& request : taken.requests) {
        if (!plain(request.id) || !plain(request.request.bundle_id)) {
            continue; // never made by the spool's reader, which takes plain names only
        }
        text += "demande\t" + request.id + "\t" + std::to_string(request.uid) + "\t" +
                std::string(action_word(request.request.action)) + "\t" +
                request.request.bundle_id + "\n";
    }
    for (const std::string& refused : taken.refused) {
        if (plain(refused)) {
            text += "refus\t" + refused + "\n";
        }
    }
    return text;
}

std::optional<TakenRequests> parse_taken_requests(std::string_view text) {
    TakenRequests taken;
    for (const std::string_view line : split_text(text, "\n")) {
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = split_text(line, "\t");
        if (fields.size() == 2 && fields[0] == "refus") {
            taken.refused.emplace_back(fields[1]);
            continue;
        }
        unsigned uid = 0;
        const std::optional<RequestedAction> action =
            fields.size() == 5 ? action_of_word(fields[3]) : std::nullopt;
        const auto [end, error] =
            fields.size() == 5
                ? std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), uid)
                : std::from_chars_result{nullptr, std::errc::invalid_argument};
        if (fields.size() != 5 || fields[0] != "demande" || !action || error != std::errc() ||
            end != fields[2].data() + fields[2].size()) {
            return std::nullopt;
        }
        taken.requests.push_back(
            {{std::string(fields[4]), *action}, std::string(fields[1]), static_cast<uid_t>(uid)});
    }
    return taken;
}

namespace {

// The requests as the superuser's privileged part took them, for its worker.
Result<TakenRequests> taken_by_front() {
    Result<AgentReply> reply = ask_agent(AgentRequest::TakeRequests, {});
    if (!reply) {
        return reply.failure();
    }
    constexpr std::uint64_t largest = 16 * 1024 * 1024;
    const Result<std::optional<std::string>> text =
        reply->files.size() == 1 ? read_open_file_at_most(reply->files.front().get(), largest)
                                 : Result<std::optional<std::string>>(Fail{"demandes illisibles"});
    std::optional<TakenRequests> taken =
        text && *text ? parse_taken_requests(**text) : std::nullopt;
    if (!taken) {
        return Fail{"demandes illisibles"};
    }
    return std::move(*taken);
}

} // namespace

Result<TakenRequests> take_requests() {
    if (has_agent_link()) {
        return taken_by_front();
    }
    Result<AgentSpool> spool = open_agent_spool();
    if (!spool) {
        return Fail{spool.error()};
    }
    clear_set_aside(spool->settings.get());
    TakenRequests taken;
    Refusals refusals(taken.refused);
    Sweep sweep = sweep_spool(spool->spool.get(), refusals);
    take_swept(sweep, refusals, taken);
    // What could not be removed, if it is still there.
    const auto still = std::find_if(sweep.stuck.begin(), sweep.stuck.end(), [&](const auto& name) {
        return status_at(spool->spool.get(), name).has_value();
    });
    if (still != sweep.stuck.end()) {
        const Result<Descriptor> moved = set_spool_aside(*spool, *still, taken.refused);
        if (!moved) {
            taken.refused.push_back("dossier des demandes non vidé : « " + printable_text(*still) +
                                    " » ne peut en être retiré, et le dossier ne peut être mis "
                                    "de côté (" +
                                    moved.error() + ")");
        } else {
            Sweep late = sweep_spool(moved->get(), refusals);
            take_swept(late, refusals, taken);
        }
    }
    refusals.finish();
    return taken;
}

std::string outcome_record_text(const OutcomeRecord& record) {
    json apps = json::object();
    for (const auto& [bundle_id, outcome] : record.apps) {
        apps[bundle_id] = outcome_json(outcome);
    }
    json requests = json::object();
    for (const auto& [id, answer] : kept_answers(record.requests, std::time(nullptr))) {
        json value = outcome_json(answer.outcome);
        value["bundle"] = answer.bundle_id;
        value["uid"] = answer.uid;
        requests[id] = std::move(value);
    }
    json root{{"apps", apps}, {"demandes", requests}};
    if (!record.pending.empty()) {
        root["en_attente"] = pending_json(record.pending);
    }
    return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

fs::path record_lock_path(const fs::path& record) {
    return record.parent_path() / ("." + record.filename().native() + ".verrou");
}

namespace {

// The record read, changed and written whole again, one run at a time: the nightly run, the
// follow-up and the requests' agent may end together. The lock is a file beside the record, in
// the folder of the one who writes it.
Status change_record(const fs::path& record, const std::function<void(OutcomeRecord&)>& change) {
    const bool by_worker = has_agent_link();
    std::error_code ignored;
    int lock = -1;
    if (by_worker) {
        // The superuser's worker: the privileged part opens the record's lock file, the worker
        // holds it, and the privileged part writes what it sends.
        Result<AgentReply> reply = ask_agent(AgentRequest::RecordLock, {});
        if (reply && reply->files.size() == 1) {
            lock = reply->files.front().release();
        }
    } else {
        fs::create_directories(record.parent_path(), ignored);
        const fs::path lock_path = record_lock_path(record);
        lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (lock >= 0) {
        ::flock(lock, LOCK_EX);
    }
    OutcomeRecord all = read_outcome_record(record);
    change(all);
    const std::string bytes = outcome_record_text(all);
    // Readable by every user's window, whatever the umask of the agent.
    Status written = by_worker ? ask_agent_done(AgentRequest::Record, bytes)
                               : write_file_replacing(record, bytes, 0644);
    if (lock >= 0) {
        ::close(lock);
    }
    return written;
}

} // namespace

Status record_outcomes(const fs::path& record, const RequestOutcomes& outcomes,
                       const RequestAnswers& answers) {
    return change_record(record, [&](OutcomeRecord& all) {
        for (const auto& [bundle_id, outcome] : outcomes) {
            all.apps[bundle_id] = outcome;
        }
        for (const auto& [id, answer] : answers) {
            all.requests[id] = answer;
        }
    });
}

Status record_pending(const fs::path& record,
                      const std::map<std::string, std::optional<PendingUpdate>>& changes) {
    return change_record(record, [&](OutcomeRecord& all) {
        for (const auto& [bundle_id, update] : changes) {
            if (update) {
                all.pending[bundle_id] = *update;
            } else {
                all.pending.erase(bundle_id);
            }
        }
    });
}

OutcomeRecord read_outcome_record(const fs::path& record) {
    const Result<std::optional<std::string>> bytes =
        read_regular_file_at_most(record, largest_outcomes);
    if (!bytes || !*bytes || !is_valid_utf8(**bytes)) {
        return {};
    }
    return parse_outcome_record(**bytes);
}

OutcomeRecord read_agent_record() {
    const Result<std::optional<std::string>> bytes =
        read_protected_file(request_outcomes_path(), largest_outcomes);
    if (!bytes || !*bytes || !is_valid_utf8(**bytes)) {
        return {};
    }
    return parse_outcome_record(**bytes);
}

} // namespace morvane
