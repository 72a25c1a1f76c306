#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Self-service on a managed station: a user asks the administrator's agent for an app, and the
// agent says what came of it. A request is a small file in the spool folder ("demandes", in the
// system's settings folder, mode 1733: anyone may add a file, nobody may list or read another's),
// holding only an app's identifier and an action; the outcomes are in "etat.json" beside it,
// written by the agent alone and readable by all.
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

// The window's side: adds the request to the spool, under a name nobody can guess, when the spool
// is the superuser's. A text says why not.
Status write_request(const AppRequest& request);

// The agent's side (the superuser): makes the spool when it is missing, the superuser's, mode 1733.
Status make_request_spool();

// The agent's side (the superuser): makes the spool when it is missing, then takes every file in
// it: each is removed, whatever it held; a regular file (not a link) of at most 1 KiB holding a
// well-formed request for an app `known` accepts is taken, at most one per app (the first met);
// every other file is refused, and `refused` says why, one line each.
struct TakenRequests {
    std::vector<AppRequest> requests;
    std::vector<std::string> refused;
};
Result<TakenRequests> take_requests(const std::function<bool(const std::string&)>& known);

// What came of an action on an app: its word ("installer"…), its result ("fait", "echec",
// "differe", "rien_a_faire"), the text the tool printed, and when (Unix seconds).
struct RequestOutcome {
    std::string action;
    std::string result;
    std::string text;
    std::int64_t when = 0;
    bool operator==(const RequestOutcome&) const = default;
};
using RequestOutcomes = std::map<std::string, RequestOutcome>; // bundle identifier → outcome

// Adds these outcomes to a record (each app's last one stays), written whole and at once, readable
// by all: the agent's etat.json, or a user's run's own record in its cache.
Status record_outcomes(const fs::path& record, const RequestOutcomes& outcomes);

// A record's outcomes, as the station tool kept them (its own file); none when it cannot be read.
RequestOutcomes read_outcome_record(const fs::path& record);

// The window's side: the agent's outcomes, when etat.json is the superuser's; none otherwise.
RequestOutcomes read_outcomes();

// One outcome as the records write it: "action", "resultat", "texte", "quand" (ISO 8601, local
// time with its offset), "epoque" (Unix seconds).
nlohmann::json outcome_json(const RequestOutcome& outcome);

} // namespace morvane
