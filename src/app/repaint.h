#pragma once

#include <functional>

namespace morvane {

// Asks the window for an immediate redraw; callable from any thread. May be empty.
using RepaintRequest = std::function<void()>;

} // namespace morvane
