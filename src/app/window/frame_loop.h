#pragma once

#include "app/window/app_state.h"
#include "platform/platform.h"
#include "ui/window_state.h"

#include <chrono>

namespace morvane {

struct FrameInput {
    Clock::time_point now = Clock::now();
    platform::SystemTheme theme = platform::SystemTheme::Unknown;
};

inline constexpr auto installed_scan_period = std::chrono::seconds(3);
inline constexpr auto refresh_period = std::chrono::seconds(10);

// Strictly more than the period since the last time: exactly the period is not yet due.
bool period_elapsed(Clock::time_point now, Clock::time_point last, Clock::duration period);

// Online, a finished fetch that brought another catalogue (other bytes) refreshes the list at
// once.
bool online_list_changed(const App& app);

// One frame, between the toolkit's new frame and its rendering: timers, finished tasks, then
// the panels. Returns how soon the next frame must come even if nothing happens.
std::chrono::milliseconds update_frame(App& app, ui::WindowState& window, const FrameInput& input);

} // namespace morvane
