#pragma once

#include "app/window/app_state.h"
#include "ui/model/deadline_question.h"

// The questions the window asks before it does what cannot be taken back lightly, each in a
// small window of its own, centred, that leaves the rest of the window working.
namespace morvane::ui {

// Each frame while an uninstall is pending: "Mettre « {app} » (…) à la Corbeille ?".
void show_uninstall_window(App& app);

// Each frame while an update waits because it would quit open apps.
void show_update_window(App& app);

// Each frame within a deadline's notice, for an app this user has open: "Chutiers sera fermée à
// 19:05 pour passer à la 2.3 : enregistrez votre travail.", "Plus tard" or "Fermer et mettre à
// jour maintenant".
void show_deadline_window(App& app, const DeadlineQuestion& question);

} // namespace morvane::ui
