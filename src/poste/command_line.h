#pragma once

#include "poste/actions.h"
#include "poste/station.h"

#include <optional>
#include <string>
#include <vector>

// The station tool's command line: its commands, their options, and their help texts.
namespace morvane::poste {

struct Command {
    const char* name;
    const char* usage;
    bool takes_apps;
    bool takes_all;
    Action action;
};

// The command of that name, if there is one.
const Command* find_command(const std::string& name);

// Every command and option, in French, as "--help" prints them.
const char* general_help();
const char* options_help();

struct Arguments {
    StationChoice choice;
    bool json = false;
    bool all = false;
    bool help = false;
    bool reinstall = false; // --reinstaller
    bool dry_run = false;   // --essai
    bool quiet = false;     // --silencieux
    // --differees (mettre-a-jour): only the updates put off because their app was open, each
    // applied once its app is closed (or by its deadline); nothing read from the network when
    // none waits.
    bool deferred_only = false;
    std::vector<std::string> apps;
    std::optional<std::string> user;
    std::optional<unsigned> quit_minutes;
    std::optional<unsigned> random_delay_seconds;
};

// What an open app gets: left as it is, or with --quitter-les-apps asked to quit within its
// minutes.
OpenAppRule open_app_rule_of(const Arguments& arguments);

// "--name VALUE" or "--name=VALUE"; the rest names apps. A text says what is wrong.
std::optional<std::string> parse_arguments(const Command& command, int argc, char** argv,
                                           Arguments& out);

} // namespace morvane::poste
