/*
 * Carries the worker's requests over one socket and turns the answers into results. A single mutex
 * guards the socket and stays held from a request's send to its reply, so two threads cannot take
 * each other's answers; a log line sent meanwhile waits too. Until set_agent_link gives a
 * descriptor of 0 or more, log lines are dropped and other requests fail. The reply's encoder and
 * parser touch no shared state and must agree on the leading byte.
 */
#include "app/agent_link.h"

#include "base/channel.h"
#include "base/text.h"

#include <algorithm>
#include <mutex>

namespace morvane {
namespace {

std::mutex link_lock;
int link_socket = -1;

constexpr const char* link_gone_text = "la partie privilégiée ne répond plus";

} // namespace

// The enum's fixed byte type makes the cast valid for any value; 0 or 17 matches no case and gives
// nullopt. A new request must be listed here too, or it is refused.
std::optional<AgentRequest> agent_request_of(std::uint8_t kind) {
    switch (static_cast<AgentRequest>(kind)) {
    case AgentRequest::Log:
    case AgentRequest::StationReport:
    case AgentRequest::AcceptedCatalogue:
    case AgentRequest::Catalogue:
    case AgentRequest::Place:
    case AgentRequest::AppLock:
    case AgentRequest::RecordLock:
    case AgentRequest::Record:
    case AgentRequest::OpenBy:
    case AgentRequest::DropAhead:
    case AgentRequest::Uninstall:
    case AgentRequest::RestoreKept:
    case AgentRequest::Tidy:
    case AgentRequest::TakeRequests:
    case AgentRequest::PlaceAhead:
    case AgentRequest::Notice:
        return static_cast<AgentRequest>(kind);
    }
    return std::nullopt;
}

void set_agent_link(int socket) {
    std::lock_guard guard(link_lock);
    link_socket = socket;
}

bool has_agent_link() {
    std::lock_guard guard(link_lock);
    return link_socket >= 0;
}

void tell_agent(AgentRequest request, std::string_view payload) {
    std::lock_guard guard(link_lock);
    if (link_socket >= 0) {
        // An overlong message is cut, and a failed send goes unreported.
        send_message(link_socket, static_cast<std::uint8_t>(request),
                     payload.substr(0, channel_payload_limit));
    }
}

std::string agent_reply_payload(const Result<std::string>& outcome) {
    const char word = outcome ? '0' : outcome.deferred() ? '2' : '1';
    std::string text = outcome ? *outcome : outcome.error();
    // Leaves room for the leading byte: a 5000-byte text keeps 4095, making 4096 in all, the most
    // the parser accepts.
    text.resize(std::min(text.size(), agent_reply_text_limit - 1));
    return word + text;
}

Result<std::string> parse_agent_reply(std::string_view payload) {
    // The empty test comes first because payload[0] is read next.
    if (payload.empty() || payload.size() > agent_reply_text_limit ||
        (payload[0] != '0' && payload[0] != '1' && payload[0] != '2')) {
        return Fail{link_gone_text};
    }
    const std::string text(payload.substr(1));
    if (payload[0] == '0') {
        return text;
    }
    // Only failure texts are made printable; a success text is returned byte for byte.
    Fail failure{printable_text(text)};
    if (failure.text.empty()) {
        failure.text = link_gone_text;
    }
    failure.why = payload[0] == '2' ? Fail::Why::Deferred : Fail::Why::Failed;
    return failure;
}

Result<AgentReply> ask_agent(AgentRequest request, std::string_view payload,
                             const std::vector<int>& files) {
    std::lock_guard guard(link_lock);
    if (link_socket < 0) {
        return Fail{link_gone_text};
    }
    // Refused before anything is sent, not cut as in tell_agent.
    if (payload.size() > channel_payload_limit) {
        return Fail{"demande trop grande pour la partie privilégiée"};
    }
    if (!send_message(link_socket, static_cast<std::uint8_t>(request), payload, files)) {
        return Fail{link_gone_text};
    }
    Result<ChannelMessage> reply = receive_message(link_socket);
    if (!reply || reply->kind != agent_reply_kind) {
        return Fail{link_gone_text};
    }
    Result<std::string> outcome = parse_agent_reply(reply->payload);
    if (!outcome) {
        return outcome.failure();
    }
    return AgentReply{std::move(*outcome), std::move(reply->files)};
}

Status ask_agent_done(AgentRequest request, std::string_view payload,
                      const std::vector<int>& files) {
    // The reply's text and files are dropped on success.
    const Result<AgentReply> reply = ask_agent(request, payload, files);
    if (!reply) {
        return reply.failure();
    }
    return success();
}

} // namespace morvane
