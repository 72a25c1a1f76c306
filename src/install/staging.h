#pragma once

#include "app/run_scope.h"
#include "base/files.h"
#include "base/result.h"

#include <filesystem>
#include <string>

// The hidden folder beside an install's destination where the new copy is made and judged before
// it is put in place. The install folder may be shared with other users (a sticky folder in
// /Users/Shared): the staging folder gets a name nobody can guess, is made by this user alone,
// and is open to no one else. Everything done in it goes through descriptors, from the install
// folder's own.
namespace morvane {

namespace fs = std::filesystem;

// One install's staging folder, held open.
struct StagingFolder {
    // For the tools, which take paths (the copy, its quarantine): a folder only this user can
    // write in, that nobody else can move.
    fs::path path;
    std::string name; // its name in the install folder
    Descriptor fd;
};

// What a new copy, made in its staging folder, turned out to be.
struct StagedBundle {
    std::string executable; // from its Info.plist: the program to quit before it is put in place
};

// The new copy's bundle, read from its Info.plist through the staging folder's descriptor, by
// either road (the archive's, the file list's): the identifier the catalogue announced, and its
// program, to be quit before the copy is put in place.
Result<StagedBundle> read_staged_bundle(const StagingFolder& staging, const fs::path& copy,
                                        const std::string& bundle_id);

// Makes a new staging folder for the app `name` in the open install folder `folder` (at
// `folder_path`): ".{name}.app.morvane-" and six random characters, mode 0700, created only if
// nothing is at that name. The operating system's text on failure.
Result<StagingFolder> make_staging_folder(int folder, const fs::path& folder_path,
                                          const std::string& name);

// Empties the staging folder and removes it from the install folder, unless its name there now
// names something else.
void discard_staging_folder(int folder, const StagingFolder& staging);

// Whether the staging folder's name in the install folder still names the folder held open.
bool staging_folder_in_place(int folder, const StagingFolder& staging);

// Staging folders that earlier installs of `name` left in the open folder (killed, or cut
// short): each holds a half-made new copy, or the old copy that a swap put there and that never
// reached the Trash, under `destination_name`. That copy goes to the Trash, as every replaced
// copy does, and the folder goes. A leftover that is a link, or that this user does not own, is
// someone else's: it is logged and left alone, never followed nor moved.
void clear_leftover_staging(int folder, const fs::path& folder_path, const std::string& name,
                            const RunScope& scope, const std::string& destination_name);

// The same in a folder of this user's alone where nothing but half-made copies is left (the
// superuser's worker's cache): they are removed, nothing goes to the Trash.
void remove_leftover_staging(int folder, const std::string& name);

// Whose the sealed copy is: the running user's, or (the superuser's installs) the system's.
enum class CopyOwner { RunningUser, System };

// Makes the staged copy `copy_name` of the open staging folder safe to put in place, from
// descriptors only (no link is ever followed):
// - the running user's: every item of it is this user's, and group and other write
//   permissions, and set-user-ID and set-group-ID bits, are cleared;
// - the system's: every item is the superuser's (group 0), folders and programs mode 0755, other
//   files 0644, as a package install leaves them.
// Refuses a copy that is not a real folder, or nested deeper than any app; the operating
// system's text on other failures.
Status seal_staged_copy(int staging_folder, const std::string& copy_name, CopyOwner owner);

} // namespace morvane
