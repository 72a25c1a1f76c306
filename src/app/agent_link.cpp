#include "app/agent_link.h"

#include "base/channel.h"
#include "base/text.h"

#include <mutex>

namespace morvane {
namespace {

std::mutex link_lock;
int link_socket = -1;

constexpr const char* link_gone_text = "la partie privilégiée ne répond plus";

} // namespace

std::optional<AgentRequest> agent_request_of(std::uint8_t kind) {
    switch (static_cast<AgentRequest>(kind)) {
    case AgentRequest::Log:
    case AgentRequest::StationReport:
    case AgentRequest::AcceptedCatalogue:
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
        send_message(link_socket, static_cast<std::uint8_t>(request),
                     payload.substr(0, channel_payload_limit));
    }
}

Status ask_agent(AgentRequest request, std::string_view payload) {
    std::lock_guard guard(link_lock);
    if (link_socket < 0) {
        return Fail{link_gone_text};
    }
    if (payload.size() > channel_payload_limit) {
        return Fail{"demande trop grande pour la partie privilégiée"};
    }
    if (!send_message(link_socket, static_cast<std::uint8_t>(request), payload)) {
        return Fail{link_gone_text};
    }
    const Result<ChannelMessage> reply = receive_message(link_socket);
    if (!reply || reply->kind != agent_reply_kind || !reply->files.empty() ||
        reply->payload.size() > agent_reply_text_limit) {
        return Fail{link_gone_text};
    }
    if (!reply->payload.empty()) {
        return Fail{printable_text(reply->payload)};
    }
    return success();
}

} // namespace morvane
