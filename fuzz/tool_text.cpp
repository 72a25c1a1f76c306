/*
 * Feeds each libFuzzer input, as text, to the tool_text target.
 */
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    morvane::fuzz::tool_text(morvane::fuzz::as_text(data, size));
    return 0;
}
