#pragma once

namespace morvane {

// Ends the process at once with `status`, once the window has closed. Background tasks may
// still be running: destructors of static objects and the libraries' exit handlers would run
// under them, so none of them runs. Buffered standard streams are flushed first; the log needs
// nothing more, each line reaches its file when it is logged.
[[noreturn]] void end_process_now(int status);

} // namespace morvane
