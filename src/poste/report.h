#pragma once

#include "poste/actions.h"
#include "poste/station.h"

#include <string>
#include <vector>

namespace morvane::poste {

// What the tool prints on standard output: for "liste", a line per app; with --json, one JSON
// document whatever the command (the keys the README documents, which stay as they are).
class Report {
  public:
    explicit Report(bool json) : json_(json) {}

    void print(const Station& station, const std::vector<ActionOutcome>& outcomes) const;

    // The source could not be read: with --json, a document that says why.
    void print_failure(const std::string& text) const;

  private:
    bool json_;
};

} // namespace morvane::poste
