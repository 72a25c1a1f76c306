#pragma once

#include "base/files.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The superuser's run is two processes: a small privileged part, which keeps the system's files,
// and a worker it starts as an account without privileges, which does the run's road (reading
// the station, the network, the copies) and asks the privileged part, over the channel it was
// started with, for the few things it may not do itself. This is the fixed table of those
// requests and the worker's side of the link.
namespace morvane {

enum class AgentRequest : std::uint8_t {
    Log = 1,               // a line of the log: the message, without reply
    StationReport = 2,     // the station's report: its bytes, for the administrator's folder
    AcceptedCatalogue = 3, // the newest catalogue accepted: "<number> <sha256>"
    Catalogue = 4,         // the catalogue the run reads: its file and its signature's
    Place = 5,             // a staged copy of an app, or its archive, with its file list
    AppLock = 6,           // the lock file of an app: "<bundle id>\n<folder>"
    RecordLock = 7,        // the lock file of the agent's record (etat.json)
    Record = 8,            // the agent's record, whole
    OpenBy = 9,            // who has an installed app open: its path; the users' ids
    DropAhead = 10,        // the copy fetched ahead for an app is not wanted: its identifier
    Uninstall = 11,        // an installed app to the Trash, by the open-app rule: its identifier
    RestoreKept = 12,      // an installed app's kept previous version put back: its identifier
    Tidy = 13,             // an installed app moved into the install folder: its identifier
    TakeRequests = 14,     // the users' requests taken from the spool: handed over as a file
    PlaceAhead = 15,       // an app's copy fetched ahead put in place: "<bundle id>\n<change>"
    // Past a deferred update's deadline, its users told when the app closes: its identifier;
    // the notice's text and, on a second line, whom it reached.
    Notice = 16,
};
// The privileged part's answer to every request but the log's: a byte ('0' done, '1' failed,
// '2' deferred: an open app left as it is) and a text (what was done, or why not), with the files
// it hands over.
inline constexpr std::uint8_t agent_reply_kind = 128;
inline constexpr std::size_t agent_reply_text_limit = 4096;

// The request a message's kind names; none for a kind outside the table.
std::optional<AgentRequest> agent_request_of(std::uint8_t kind);

// The environment variable by which the privileged part tells the worker which descriptor its
// channel is.
inline constexpr const char* agent_channel_variable = "MORVANE_CANAL_AGENT";

// The worker's side: the channel is set once, at the program's start, when the privileged part
// started it; every request then goes there, one at a time whatever thread sends it.
void set_agent_link(int socket);
bool has_agent_link();
// Sends a request without waiting (the log's lines); nothing when there is no link.
void tell_agent(AgentRequest request, std::string_view payload);
// Sends a request (with at most three open files) and waits for its answer: its text and files
// when done; the privileged part's text when it refused or deferred, made printable; a text of
// its own when the link is gone.
struct AgentReply {
    std::string text;
    std::vector<Descriptor> files;
};
Result<AgentReply> ask_agent(AgentRequest request, std::string_view payload,
                             const std::vector<int>& files = {});
// The same, when only whether it was done counts.
Status ask_agent_done(AgentRequest request, std::string_view payload,
                      const std::vector<int>& files = {});

// The reply's bytes, as the privileged part sends them, and what the worker takes of them.
std::string agent_reply_payload(const Result<std::string>& outcome);
Result<std::string> parse_agent_reply(std::string_view payload);

} // namespace morvane
