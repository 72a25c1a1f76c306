#pragma once

#include "base/files.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

// The folders the superuser may work in: nobody else can change what they hold. A folder passes
// when it belongs to the superuser and no one else may write in it; a folder above it may also
// be one where anyone writes but the sticky bit keeps each to their own entries (/tmp), and the
// administrators' group of the system (macOS's "admin", which may write in /Applications) counts
// as the superuser's. Everything the superuser reads from or writes to a folder a user could
// change would be the user's to choose: a settings file, the place an app is put, what is
// changed through a link.
namespace morvane {

namespace fs = std::filesystem;

// Whether an owner may be trusted with the superuser's files: the superuser, or, when the tests
// moved the system folders below a folder of theirs, the user the tests run as.
bool owned_by_superuser(uid_t owner);

// Opens the folder, walking down from the root one name at a time, and checks each folder on
// the way; a link met on the way is followed only when it is the superuser's in a folder that
// passed (40 links at most). With `create`, the missing folders are made, the superuser's, mode
// 0755. Otherwise a text naming the first folder that does not pass and its owner.
Result<Descriptor> open_protected_folder(const fs::path& folder, bool create = false);

// Opens a folder that others may change (a shared volume's), walking down from the root as
// open_protected_folder does, but walking on through folders that do not pass: no link is then
// followed in them or below them, since anyone who may change them could have put it there.
// The folders above, the superuser's, may still lead there by the superuser's links (macOS's
// /tmp). A text naming the link met otherwise.
Result<Descriptor> open_folder_without_strangers_links(const fs::path& folder);

// Where the superuser's hands end on the way to a path: the owner of the first folder met (as
// open_protected_folder walks, the superuser's links followed) that does not pass, or of a link
// met that is not the superuser's, and whether others than that owner may write in it.
struct OtherHands {
    uid_t owner = 0;
    bool others_write = false;
};
// Nothing when the superuser alone could have made the path lead where it leads (or the path
// cannot be walked at all: a missing folder is no one's).
std::optional<OtherHands> first_other_hands(const fs::path& path);

// A small file of a protected folder, itself the superuser's, writable by no one else, a regular
// file reached without a link: its content, nothing when there is no file, or why it is refused.
Result<std::optional<std::string>> read_protected_file(const fs::path& file,
                                                       std::uint64_t max_size);

} // namespace morvane
