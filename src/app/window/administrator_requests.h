#pragma once

#include "app/window/app_state.h"

#include <cstdint>

// A station whose apps the administrator installs: the user's window asks the administrator's
// agent for an app, and shows its answer. It never writes in the install folder itself.
namespace morvane {

// Whether the administrator installs the apps of this station.
bool apps_are_administrators(const App& app);

// "Demander l'installation", "Demander la mise à jour", "Demander la désinstallation": the
// request goes to the agent's spool; the card says it was asked until the agent answers. A
// request that cannot be left says why on the status line.
void ask_administrator(App& app, const AppEntry& entry, RequestedAction action, std::int64_t now);

// With the installed scan: the agent's answers to this user's requests, each found by the
// request's identity and this user's id, whatever else happened to the app meanwhile. What was
// done goes to the status line as a finished task's text would; a failure or a deferral stays
// on the card.
// The updates the agent put off (their app open) are read with them, for the cards.
void collect_answers(App& app);

// The deadline's question answered: "Fermer et mettre à jour maintenant" asks this user's copy
// to quit, and the agent for the update once it has closed; "Plus tard" leaves the deadline as
// it is. Either way that notice is not asked again.
void close_now_for_deadline(App& app, const std::string& bundle_id, std::int64_t notice_ends);
void later_for_deadline(App& app, const std::string& bundle_id, std::int64_t notice_ends);

} // namespace morvane
