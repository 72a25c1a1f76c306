#pragma once

#include "poste/actions.h"
#include "poste/station.h"

#include <optional>
#include <string>
#include <vector>

namespace morvane::poste {

// What the tool prints: for "liste", a line per app on standard output; a command that acted has
// said each outcome as it came, and one with nothing to do says so in one line on standard error
// (nothing when quiet); with --json, one JSON document on standard output whatever the command
// (the keys the README documents: today's stay as they are, machine codes beside them).
class Report {
  public:
    Report(bool json, bool quiet) : json_(json), quiet_(quiet) {}

    // "liste": the source's apps; when the source cannot be read (`source_error`), the installed
    // apps, their offered version unknown.
    void print_listing(const Station& station,
                       const std::optional<std::string>& source_error) const;

    // A command's outcomes; `said_other` when the run said what else it did (the users told of
    // a deadline), so that it is not ended with "Rien à faire.".
    void print_outcomes(const Station& station, const std::vector<ActionOutcome>& outcomes,
                        bool said_other = false) const;

    // The source could not be read: with --json, a document that says why.
    void print_failure(const std::string& text) const;

  private:
    bool json_;
    bool quiet_;
};

} // namespace morvane::poste
