#pragma once

#include "base/result.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/zstd_codec.h"

#include <cstdint>
#include <string_view>

namespace morvane {

// What a patch of that form makes of `base` (an object, when the form is zstd's and the base
// empty): exactly `content_size` bytes handed to `sink`, or the reason it does not.
Status apply_patch(std::string_view patch, std::uint64_t content_size, const ZstdSink& sink,
                   std::string_view base, PatchForm form);

} // namespace morvane
