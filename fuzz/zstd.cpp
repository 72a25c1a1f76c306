/*
 * Feeds each libFuzzer input, as text, to the zstd target.
 */
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    morvane::fuzz::zstd(morvane::fuzz::as_text(data, size));
    return 0;
}
