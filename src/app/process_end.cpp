/*
 * Flushes C streams before _Exit, which need not do so itself.
 */
#include "app/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace morvane {

void end_process_now(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace morvane
