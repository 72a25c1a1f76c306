#pragma once

#include "app/tasks.h"

#include <cstdio>
#include <map>
#include <string>

namespace morvane::poste {

// What the run is doing, on standard error. On a terminal: one line per running app, redrawn in
// place (its step, and while it downloads how far it has come). Otherwise, for a management
// system's log: one plain line each time an app starts a new step. Quiet: nothing but what did
// not go well. Names come from the source: their control characters are shown as escapes, never
// sent to the terminal.
class ProgressView {
  public:
    ProgressView(std::FILE* out, bool terminal, bool quiet = false)
        : out_(out), terminal_(terminal), quiet_(quiet) {}

    // The running tasks now, by app name.
    void show(const std::map<std::string, TaskMessage>& running);

    // A line that stays: an app's outcome, and whether it went well (a quiet run says only the
    // others).
    void outcome(bool went_well, const std::string& line);

    // A line that stays, whatever the run.
    void say(const std::string& line);

  private:
    void clear();

    std::FILE* out_;
    bool terminal_;
    bool quiet_;
    std::size_t drawn_ = 0;                   // lines drawn in place, on a terminal
    std::map<std::string, std::string> last_; // the step last written for each app, otherwise
};

} // namespace morvane::poste
