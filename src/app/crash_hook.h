#pragma once

namespace morvane {

// From now on a fatal error on any thread writes "PANIC : {}" to the log before the process ends.
void install_crash_hook();

} // namespace morvane
