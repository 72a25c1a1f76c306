/*
 * Turns the map of put-off updates into JSON and back, one object per app under its bundle
 * identifier. The start and the deadline are written both as local time and as epoch seconds, but
 * reading uses the epoch members alone. An entry without a usable name, version or start time is
 * dropped, and reading goes on with the next.
 */
#include "install/deferred_updates.h"

#include "base/local_time.h"

namespace morvane {
namespace {

using nlohmann::json;

// A record holds the apps of one suite: more is not a record of ours.
constexpr std::size_t most_pending = 256;
// Counted in bytes, for identifiers as well as names and versions: 256 passes, 257 does not.
constexpr std::size_t longest_text = 256;

std::optional<std::int64_t> time_member(const json& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

std::optional<std::string> text_member(const json& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string() || found->get<std::string>().empty() ||
        found->get<std::string>().size() > longest_text) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A missing time becomes null, which time_member reads back as nothing, so it survives the round
// trip.
json time_or_null(const std::optional<std::int64_t>& when) {
    return when ? json(*when) : json();
}

} // namespace

json pending_item_json(const PendingUpdate& update) {
    return {
        {"nom", update.name},
        {"version", update.version},
        {"depuis", iso_local_time(update.since)},
        {"depuis_epoque", update.since},
        {"echeance", update.deadline ? json(iso_local_time(*update.deadline)) : json()},
        {"echeance_epoque", time_or_null(update.deadline)},
        {"preavis_fin_epoque", time_or_null(update.notice_ends)},
        {"preparee", update.fetched},
        {"depassee", update.overdue},
    };
}

json pending_json(const PendingUpdates& pending) {
    // Starting from an object makes an empty map come out as {} instead of null.
    json all = json::object();
    for (const auto& [bundle_id, update] : pending) {
        all[bundle_id] = pending_item_json(update);
    }
    return all;
}

PendingUpdates parse_pending(const json& value) {
    PendingUpdates pending;
    if (!value.is_object()) {
        return pending;
    }
    for (const auto& [bundle_id, item] : value.items()) {
        // Counts the entries kept, not those seen: skipped ones take no room, and after 256 kept
        // the rest are ignored.
        if (pending.size() == most_pending) {
            break;
        }
        if (!item.is_object() || bundle_id.empty() || bundle_id.size() > longest_text) {
            continue;
        }
        const std::optional<std::string> name = text_member(item, "nom");
        const std::optional<std::string> version = text_member(item, "version");
        const std::optional<std::int64_t> since = time_member(item, "depuis_epoque");
        if (!name || !version || !since) {
            continue;
        }
        // The deadline and the end of notice may be absent or null without costing the entry.
        pending[bundle_id] = {*name,
                              *version,
                              *since,
                              time_member(item, "echeance_epoque"),
                              time_member(item, "preavis_fin_epoque"),
                              item.value("preparee", false) == true,
                              item.value("depassee", false) == true};
    }
    return pending;
}

} // namespace morvane
