#pragma once

#include <chrono>
#include <functional>

namespace morvane::testing {

// Polls the condition until it holds or the limit passes; returns whether it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace morvane::testing
