/*
 * Runs the patch checks on each libFuzzer input; a broken invariant escapes uncaught.
 */
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    morvane::fuzz::binary_patch(morvane::fuzz::as_text(data, size));
    return 0;
}
