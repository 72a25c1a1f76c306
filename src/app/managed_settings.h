#pragma once

#include "app/settings.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What an administrator fixes for every user of the Mac, in "gere.json" of the system's settings
// folder. The file counts only when nobody but the superuser could have written it (it and every
// folder above it the superuser's, writable by no one else, read without following a link).
namespace morvane {

namespace fs = std::filesystem;

struct ManagedSettings {
    // "source": "en-ligne" or a whole folder path; "installation": a whole folder path. A fixed
    // setting is neither shown with its choosers nor changed, by the window or the station tool;
    // the users' own settings files are left as they are.
    std::optional<SourceSetting> source;
    std::optional<fs::path> install_dir;
    // "mises_a_jour": "administrateur": the superuser's agent installs the apps into the
    // system's folder, and users ask it for them.
    bool updates_by_administrator = false;
    // "rapport": a folder (a shared volume's) where each run of the station tool leaves the
    // station's record.
    std::optional<fs::path> report_dir;
    // "versions": an app is not updated past its version there. "exclues": apps the tool's
    // "--tout" and the users' requests leave alone.
    std::map<std::string, std::string> pinned;
    // "anneau": the ring the station is in (a pilot group): it is offered the ring's version of
    // an app when the catalogue has one, else production's.
    std::optional<std::string> ring;
    // "miroir": the studio's caching mirror of the distribution server, a whole "https://"
    // address (without its trailing "/"); files are asked of it first.
    std::optional<std::string> mirror;
    std::vector<std::string> excluded;
    // "echeance": hours after an open app's update was first put off, past which the agent
    // closes the app to update it (0: at its next run); none: the update waits for the app to
    // close. "preavis": minutes the users who have it open are told first (0: none).
    std::optional<double> deadline_hours;
    double notice_minutes = 15;
    // "compte_travail": the account the superuser's run gives the network to (curl runs as
    // it); none: the dedicated one where the system has it, else "nobody".
    std::optional<std::string> transfer_account;
    // The file is there but cannot be used: the sentence that says why, naming it (and for a
    // syntax error its line and column). Nothing the administrator did not choose is used then:
    // no source, nothing installed.
    std::optional<std::string> error;
    // Keys the file holds that mean nothing here, each named in a warning.
    std::vector<std::string> warnings;
    bool operator==(const ManagedSettings&) const = default;
};

fs::path managed_settings_path();

// Reads gere.json; no file, no settings. A file that cannot be used gives its error, logged.
// `logged` false: the faults and warnings are not logged (the superuser's front, whose worker
// reads the file too and logs them).
ManagedSettings read_managed_settings(bool logged = true);

// The settings in force: the user's, but for what the administrator fixes.
StartupSettings apply_managed_settings(StartupSettings settings, const ManagedSettings& managed);

// Whether users may not choose the source, or the install folder: the administrator fixed it,
// installs the apps (into the system's folder), or wrote a file that cannot be used.
bool source_fixed(const ManagedSettings& managed);
bool install_folder_fixed(const ManagedSettings& managed);

} // namespace morvane
