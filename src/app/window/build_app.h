#pragma once

#include "app/window/app_state.h"

namespace morvane {

// Builds the application state once the toolkit is ready: dark visuals, fonts (rasterised at
// `font_scale` pixels per point), sources, settings, suite-folder icons and the first refresh.
App build_app(RepaintRequest repaint, float font_scale);

} // namespace morvane
