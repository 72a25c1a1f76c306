/*
 * Passes app requests from ordinary users to the superuser's side through a spool folder, and
 * outcomes back through a JSON record. write_request drops one small randomly named file in the
 * spool; take_requests reads and removes the files, and sorts them into accepted requests and
 * refusal lines. record_outcomes merges new results into the record that read_outcomes reads.
 * write_request needs a spool that exists with the right owner and mode, which make_request_spool
 * and take_requests see to; what lies in it is checked as user input.
 */
#include "install/requests.h"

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
#include <ctime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

using nlohmann::json;

// Roomy for what request_bytes writes: a 255-byte identifier with nothing to escape and the
// longest action word, "mettre-a-jour", make 293 bytes.
constexpr std::uint64_t largest_request = 1024;
// The agent's whole record: a line or two per app of the suite.
constexpr std::uint64_t largest_outcomes = 1024 * 1024;
// An app's identifier is a short reverse domain name.
constexpr std::size_t longest_identifier = 255;
// A spool flooded by a user is emptied all the same, but only this many files are read a run.
constexpr std::size_t most_files_read = 1000;
// The owner may do everything; the others may enter and add files but not list them, and the
// sticky bit keeps them from removing or renaming each other's.
constexpr mode_t spool_mode = 01733;

std::string random_name() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string name;
    for (int i = 0; i < 32; ++i) {
        // Each digit takes four random bits, so 32 digits give 128 bits, and two users' files
        // practically never share a name.
        name += digits[random() % 16];
    }
    return name + ".demande";
}

// The spool, the superuser's, with its mode: the window adds its files only to that one.
Result<Descriptor> open_spool() {
    const Result<Descriptor> settings = open_protected_folder(system_settings_dir());
    if (!settings) {
        return Fail{settings.error()};
    }
    Result<Descriptor> spool = open_folder_at(settings->get(), "demandes");
    if (!spool) {
        return spool;
    }
    // Judged on the open descriptor, so the folder checked is the very one used afterwards. The
    // mask 07777 takes in the sticky bit: a folder in mode 0733 is refused.
    struct stat info {};
    if (::fstat(spool->get(), &info) != 0 || !owned_by_superuser(info.st_uid) ||
        (info.st_mode & 07777) != spool_mode) {
        return Fail{"le dossier des demandes n'est pas celui de l'administrateur"};
    }
    return spool;
}

// Makes the spool, when missing, in the system's settings folder.
Result<Descriptor> make_spool() {
    const Result<Descriptor> settings = open_protected_folder(system_settings_dir(), true);
    if (!settings) {
        return Fail{settings.error()};
    }
    // Made closed, then opened to users by fchmod, because the mode given to mkdirat passes
    // through the umask: with 022, 01733 would become 01711. When mkdirat fails, as it does on a
    // spool already there, nothing is changed and open_spool gives the verdict.
    if (::mkdirat(settings->get(), "demandes", 0700) == 0) {
        const Result<Descriptor> made = open_folder_at(settings->get(), "demandes");
        if (!made || ::fchmod(made->get(), spool_mode) != 0) {
            return Fail{"demandes : " + system_error_text(errno)};
        }
    }
    return open_spool();
}

// Reads one file of the spool and removes it, whatever it held.
Result<AppRequest> take_one(int spool, const std::string& name) {
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a named pipe without a writer
    // from blocking the agent for good.
    const Descriptor fd(
        ::openat(spool, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Saved at once, since the calls that follow, the removal among them, may change errno before
    // it is reported.
    const int open_error = errno;
    struct stat info {};
    const bool looked = fd.get() >= 0 && ::fstat(fd.get(), &info) == 0;
    std::optional<std::string> bytes;
    // A link count above one means the file also has a name elsewhere, so it is not read. The size
    // is bounded again in the read itself, as the file's owner may still be adding to it.
    if (looked && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        static_cast<std::uint64_t>(info.st_size) <= largest_request) {
        Result<std::optional<std::string>> read = read_open_file_at_most(fd.get(), largest_request);
        if (read && *read) {
            bytes = std::move(**read);
        }
    }
    // Done before the verdicts below, so that a refused file does not come back at every run. A
    // user can also put a folder in the spool, hence the removal of a whole tree.
    remove_tree_at(spool, name);
    if (fd.get() < 0) {
        return Fail{open_error == ELOOP ? "un lien" : system_error_text(open_error)};
    }
    if (!looked || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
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

RequestOutcomes parse_outcomes(std::string_view bytes) {
    RequestOutcomes outcomes;
    // Exceptions are off: broken JSON gives a discarded value, which is not an object, and so an
    // empty map.
    const json root = json::parse(bytes, nullptr, false);
    if (!root.is_object() || !root.contains("apps") || !root["apps"].is_object()) {
        return outcomes;
    }
    for (const auto& [bundle_id, value] : root["apps"].items()) {
        // A missing key yields null and fails the type test like a wrong value. Only that app's
        // entry is dropped; the others are still read.
        if (!value.is_object() || !value.value("action", json()).is_string() ||
            !value.value("resultat", json()).is_string() ||
            !value.value("texte", json()).is_string() ||
            !value.value("epoque", json()).is_number_integer()) {
            continue;
        }
        outcomes[bundle_id] = {value["action"], value["resultat"], value["texte"],
                               value["epoque"].get<std::int64_t>()};
    }
    return outcomes;
}

} // namespace

json outcome_json(const RequestOutcome& outcome) {
    // The time is written twice: "quand" for people, "epoque" for parse_outcomes, which ignores
    // the other.
    return {{"action", outcome.action},
            {"resultat", outcome.result},
            {"texte", outcome.text},
            {"quand", iso_local_time(outcome.when)},
            {"epoque", outcome.when}};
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
    return system_settings_dir() / "demandes";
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

Status write_request(const AppRequest& request) {
    const Result<Descriptor> spool = open_spool();
    if (!spool) {
        return Fail{spool.error()};
    }
    const std::string bytes = request_bytes(request);
    // O_EXCL guarantees a new file, and only a name already taken is worth another try; other
    // errors return at once. Mode 0600 hides the request from other users, while the superuser can
    // still read it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string name = random_name();
        Descriptor fd(::openat(spool->get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST) {
            continue;
        }
        if (fd.get() < 0) {
            return Fail{system_error_text(errno)};
        }
        // A half-written request is removed, since the agent could only refuse it.
        if (const int error = write_all(fd.get(), bytes); error != 0) {
            ::unlinkat(spool->get(), name.c_str(), 0);
            return Fail{system_error_text(error)};
        }
        return success();
    }
    return Fail{system_error_text(EEXIST)};
}

Status make_request_spool() {
    const Result<Descriptor> spool = make_spool();
    return spool ? success() : Status(Fail{spool.error()});
}

Result<TakenRequests> take_requests(const std::function<bool(const std::string&)>& known) {
    const Result<Descriptor> spool = make_spool();
    if (!spool) {
        return Fail{spool.error()};
    }
    TakenRequests taken;
    std::vector<std::string> names = list_folder_at(spool->get());
    // Names past the first thousand are not touched in this run; they stay in the spool for a
    // later one.
    if (names.size() > most_files_read) {
        names.resize(most_files_read);
    }
    for (const std::string& name : names) {
        // Looked up before take_one, which removes the file and with it the trace of its owner. A
        // refusal then reads "demande refusée (de marie) : …"; without a status the name is simply
        // left out.
        const std::optional<struct stat> entry = status_at(spool->get(), name);
        const std::string from = entry ? " (de " + user_name(entry->st_uid) + ")" : "";
        const Result<AppRequest> request = take_one(spool->get(), name);
        if (!request) {
            taken.refused.push_back("demande refusée" + from + " : " + request.error());
            continue;
        }
        // The identifier is still only a user's text here; the caller's `known` decides whether it
        // names an app it handles.
        if (!known(request->bundle_id)) {
            taken.refused.push_back("demande refusée" + from + " : app inconnue « " +
                                    request->bundle_id + " »");
            continue;
        }
        // One request per app and run, whatever the action: if an update is taken first, an
        // uninstall of the same app is refused, not queued. The first in the listing's order wins.
        const bool already =
            std::any_of(taken.requests.begin(), taken.requests.end(), [&](const AppRequest& other) {
                return other.bundle_id == request->bundle_id;
            });
        if (already) {
            taken.refused.push_back("demande refusée" + from + " : une autre pour « " +
                                    request->bundle_id + " » est déjà prise");
            continue;
        }
        taken.requests.push_back(*request);
    }
    return taken;
}

Status record_outcomes(const fs::path& record, const RequestOutcomes& outcomes) {
    // Starts from what is on disk, so apps without a new outcome keep their last one; an app in
    // both gets the new. A missing or unreadable record counts as empty.
    RequestOutcomes all = read_outcome_record(record);
    for (const auto& [bundle_id, outcome] : outcomes) {
        all[bundle_id] = outcome;
    }
    json apps = json::object();
    for (const auto& [bundle_id, outcome] : all) {
        apps[bundle_id] = outcome_json(outcome);
    }
    // The replace handler turns invalid UTF-8 in a text into U+FFFD. The default one would throw,
    // and a record with such bytes would be rejected whole by the readers below.
    const std::string bytes =
        json{{"apps", apps}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::error_code ignored;
    fs::create_directories(record.parent_path(), ignored);
    // Readable by every user's window, whatever the umask of the agent.
    return write_file_replacing(record, bytes, 0644);
}

RequestOutcomes read_outcome_record(const fs::path& record) {
    const Result<std::optional<std::string>> bytes =
        read_regular_file_at_most(record, largest_outcomes);
    // Two levels to test: the read may fail, or succeed with no content. Both give an empty map,
    // as does text that is not UTF-8, so callers cannot tell these from a record without outcomes.
    if (!bytes || !*bytes || !is_valid_utf8(**bytes)) {
        return {};
    }
    return parse_outcomes(**bytes);
}

RequestOutcomes read_outcomes() {
    // Same steps as read_outcome_record, but for the system's own record and through
    // read_protected_file.
    const Result<std::optional<std::string>> bytes =
        read_protected_file(request_outcomes_path(), largest_outcomes);
    if (!bytes || !*bytes || !is_valid_utf8(**bytes)) {
        return {};
    }
    return parse_outcomes(**bytes);
}

} // namespace morvane
