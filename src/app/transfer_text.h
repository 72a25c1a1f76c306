#pragma once

#include "app/tasks.h"

#include <optional>
#include <string>

namespace morvane {

// A download's progress as shown: "42 % · 12,3 / 29,1 Mo" (Go past a gigabyte; rounded down, so
// that 100 % shows only once every byte is there) with its fraction, or only the size received
// ("12,3 Mo") when the size to come is not known.
struct TransferText {
    std::optional<float> fraction; // 0 to 1; none without a size
    std::string caption;
};

TransferText transfer_text(TransferProgress progress);

} // namespace morvane
