#pragma once

#include "base/result.h"
#include "install/deferred_updates.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Self-service on a managed station: a user asks the administrator's agent for an app, and the
// agent says what came of it. A request is a small file in the spool folder ("demandes", in the
// system's settings folder, mode 1733: anyone may add a file, nobody may list or read another's),
// holding only an app's identifier and an action, and left under a random name that is its
// identity; the outcomes are in "etat.json" beside it, written by the agent alone and readable by
// all: each app's last, and each request's own, with who left it.
namespace morvane {

namespace fs = std::filesystem;

enum class RequestedAction { Install, Update, Uninstall };

struct AppRequest {
    std::string bundle_id;
    RequestedAction action = RequestedAction::Install;
    bool operator==(const AppRequest&) const = default;
};

// The action's word, as the station tool's commands name them: "installer", "mettre-a-jour",
// "desinstaller".
std::string_view action_word(RequestedAction action);
std::optional<RequestedAction> action_of_word(std::string_view word);

fs::path requests_dir();
fs::path request_outcomes_path();

// A request read from the spool, at most 1 KiB: {"bundle": "…", "action": "…"}, nothing else.
std::optional<AppRequest> parse_request(std::string_view bytes);
std::string request_bytes(const AppRequest& request);

// The window's side: adds the request to the spool when the spool is the superuser's, without
// reading the spool (which users may not): the file is made through the settings folder, once
// the spool there is seen to be the superuser's folder of mode 1733. The request's identity (32
// random hexadecimal digits, its file's name), which the agent's answer carries; a text says why
// not.
Result<std::string> write_request(const AppRequest& request);

// The agent's side (the superuser): makes the spool when it is missing, the superuser's, mode 1733.
Status make_request_spool();

// A request taken from the spool: what it asks, its identity (empty for a file not named as the
// windows name theirs), and the user who left it.
struct TakenRequest {
    AppRequest request;
    std::string id;
    uid_t uid = 0;
};

// The agent's side (the superuser): makes the spool when it is missing, then empties it. Each
// user's oldest requests are read, at most 32 of each user a run, so that no user's flood pushes
// another's out; each file is removed, whatever it held or however deep a folder it is. A regular
// file (not a link) of at most 1 KiB holding a well-formed request is taken; every other file is
// refused, and `refused` says why, one line each (a few a user, then how many more). What cannot
// be removed is moved out of the spool with the spool itself, so that the spool is left empty
// and its watcher does not start the agent again for it.
struct TakenRequests {
    std::vector<TakenRequest> requests; // the order they were left in, oldest first
    std::vector<std::string> refused;
};
// In the superuser's worker the privileged part takes them, and hands them over as text: a line
// "demande\t<id>\t<uid>\t<action>\t<bundle id>" each, then "refus\t<text>" each.
Result<TakenRequests> take_requests();
std::string taken_requests_text(const TakenRequests& taken);
std::optional<TakenRequests> parse_taken_requests(std::string_view text);

// What came of an action, as the agent writes it and the windows read it back.
enum class RequestResult { Done, Failed, Deferred, NothingToDo, Planned };

// The result's word in the records: "fait", "echec", "differe", "rien_a_faire", "prevu".
std::string_view result_word(RequestResult result);
std::optional<RequestResult> result_of_word(std::string_view word);

// What came of an action on an app: its word ("installer"…), its result, the text the tool
// printed, and when (Unix seconds).
struct RequestOutcome {
    std::string action;
    RequestResult result = RequestResult::Done;
    std::string text;
    std::int64_t when = 0;
    bool operator==(const RequestOutcome&) const = default;
};
using RequestOutcomes = std::map<std::string, RequestOutcome>; // bundle identifier → outcome

// What the agent answered one request: the app, who asked (the owner of the request's file), and
// what came of it.
struct RequestAnswer {
    std::string bundle_id;
    uid_t uid = 0;
    RequestOutcome outcome;
    bool operator==(const RequestAnswer&) const = default;
};
using RequestAnswers = std::map<std::string, RequestAnswer>; // request identity → answer

// A record of outcomes: each app's last ("apps"), and the answers to requests ("demandes"), which
// only an agent that answers each request writes.
struct OutcomeRecord {
    RequestOutcomes apps;
    RequestAnswers requests;
    bool answers_requests = false; // the record has "demandes"
    // The updates put off because their app was open ("en_attente"), until each is applied.
    PendingUpdates pending;
};

// Adds these outcomes and answers to a record (each app's last one stays; answers are kept a week,
// the newest 64 of each user), written whole and at once, readable by all: the agent's etat.json,
// or a user's run's own record in its cache.
Status record_outcomes(const fs::path& record, const RequestOutcomes& outcomes,
                       const RequestAnswers& answers = {});

// The lock file beside the record, held while it is read, changed and written again.
fs::path record_lock_path(const fs::path& record);

// Sets (a value) or removes (none) these apps' pending updates in the record, the rest kept.
Status record_pending(const fs::path& record,
                      const std::map<std::string, std::optional<PendingUpdate>>& changes);

// A record's outcomes, as the station tool kept them (its own file); none when it cannot be read.
OutcomeRecord read_outcome_record(const fs::path& record);
// A record's text, and a record as its text says; what is not of its shape is left out.
OutcomeRecord parse_outcome_record(std::string_view bytes);
std::string outcome_record_text(const OutcomeRecord& record);

// The window's side: the agent's record, when etat.json is the superuser's; none otherwise.
OutcomeRecord read_agent_record();

// One outcome as the records write it: "action", "resultat", "texte", "quand" (ISO 8601, local
// time with its offset), "epoque" (Unix seconds).
nlohmann::json outcome_json(const RequestOutcome& outcome);

} // namespace morvane
