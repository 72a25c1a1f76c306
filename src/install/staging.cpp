/*
 * Prepares, seals and clears the hidden folders in which a new app copy is made beside its
 * destination. A staging folder is created under a random name and held open; the copy made in it
 * is identified from its bundle information, then given its final owners and modes item by item.
 * Discarding works through the same open descriptor and uses the name only for the last removal.
 * Folders left by earlier runs are recognised by name pattern and owner, then either deleted whole
 * or searched first for an old copy to send to the Trash. No state is kept between calls: the
 * caller holds the install folder's descriptor and the StagingFolder.
 */
#include "install/staging.h"

#include "app/log.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "catalogue/bundle.h"
#include "install/trash.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

// As deep as the unpacked tree's walk goes: no app nests deeper.
constexpr int deepest_folder = 128;

std::string staging_prefix(const std::string& name) {
    return "." + name + ".app.morvane";
}

// ".{name}.app.morvane" (an earlier version's name) or ".{name}.app.morvane-XXXXXX".
bool is_staging_name(const std::string& entry, const std::string& prefix) {
    if (!entry.starts_with(prefix)) {
        return false;
    }
    // Seven characters are the dash and the six random ones: for "Foo", ".Foo.app.morvane-a1B2c3"
    // leaves "-a1B2c3" and matches, while ".Foo.app.morvane-old" leaves four characters and does
    // not. The six characters themselves are not checked.
    const std::string_view rest = std::string_view(entry).substr(prefix.size());
    return rest.empty() || (rest.size() == 7 && rest.front() == '-');
}

// Whether the entry is a real folder of this user's (a link is not followed).
bool is_own_folder_at(int folder, const std::string& name) {
    const std::optional<struct stat> info = status_at(folder, name);
    return info && S_ISDIR(info->st_mode) && info->st_uid == ::geteuid();
}

std::string random_suffix() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        // sizeof counts the string's closing null byte, hence the minus one: 62 letters and digits
        // can be drawn, never the null.
        suffix += letters[random() % (sizeof letters - 1)];
    }
    return suffix;
}

// The owner and mode an item of the copy gets, or nothing to change.
struct Seal {
    uid_t uid;
    gid_t gid; // -1: kept
    mode_t mode;
};

Seal seal_of(const struct stat& info, CopyOwner owner) {
    const mode_t mode = info.st_mode & 07777;
    if (owner == CopyOwner::System) {
        // One execute bit, whoever it is for, makes a file a program: 0700 becomes 0755, while
        // 0640 becomes 0644.
        const bool program = S_ISDIR(info.st_mode) || (mode & 0111) != 0;
        return {0, 0, static_cast<mode_t>(program ? 0755 : 0644)};
    }
    // A copy keeps its owners only when made by the superuser, who then takes it over.
    constexpr mode_t loose = S_IWGRP | S_IWOTH | S_ISUID | S_ISGID;
    // Bits are only taken away here, never added: 04775 becomes 0755, and 0600 stays as it is. The
    // group id of -1 tells the chown calls to keep the group.
    return {::geteuid(), static_cast<gid_t>(-1), static_cast<mode_t>(mode & ~loose)};
}

bool needs_owner(const struct stat& info, const Seal& seal) {
    return info.st_uid != seal.uid ||
           (seal.gid != static_cast<gid_t>(-1) && info.st_gid != seal.gid);
}

Status failed(int error) {
    return Fail{system_error_text(error)};
}

// Seals `name` of the open folder `folder`, and for a folder everything in it.
Status seal_item(int folder, const std::string& name, CopyOwner owner, int depth) {
    const std::optional<struct stat> info = status_at(folder, name);
    if (!info) {
        return failed(errno);
    }
    const Seal seal = seal_of(*info, owner);
    if (S_ISLNK(info->st_mode)) {
        // A link gets its owner changed but not its mode, and returns before the folder branch, so
        // its target is neither altered nor walked into.
        if (needs_owner(*info, seal) &&
            ::fchownat(folder, name.c_str(), seal.uid, seal.gid, AT_SYMLINK_NOFOLLOW) != 0) {
            return failed(errno);
        }
        return success();
    }
    if (!S_ISDIR(info->st_mode)) {
        // A file (anything else is refused by the tree's judge that follows): changed by its name
        // in the folder held open, never through a link.
        if (needs_owner(*info, seal) &&
            ::fchownat(folder, name.c_str(), seal.uid, seal.gid, AT_SYMLINK_NOFOLLOW) != 0) {
            return failed(errno);
        }
        // The mode is set after the owner because a change of owner may clear set-ID bits.
        // Comparing with the mode read earlier still holds: a sealed mode has no such bits to
        // lose.
        if ((info->st_mode & 07777) != seal.mode &&
            ::fchmodat(folder, name.c_str(), seal.mode, AT_SYMLINK_NOFOLLOW) != 0) {
            return failed(errno);
        }
        return success();
    }
    // The copy itself is at depth 0, so folders at depths 0 to 127 are opened and one at 128 is
    // refused, even when empty. This also bounds the descriptors held at once, since each level
    // keeps its folder open during the recursion.
    if (depth >= deepest_folder) {
        return Fail{"dossiers imbriqués trop profond"};
    }
    const Result<Descriptor> inside = open_folder_at(folder, name);
    if (!inside) {
        return Fail{inside.error()};
    }
    struct stat opened {};
    if (::fstat(inside->get(), &opened) != 0) {
        return failed(errno);
    }
    // The name could have been given to another item between the status call and the opening. Past
    // this check, owner and mode are changed through the descriptor, so they apply to the very
    // folder examined.
    if (!same_file(opened, *info)) {
        return Fail{"élément remplacé pendant la vérification : " + name};
    }
    if (needs_owner(opened, seal) && ::fchown(inside->get(), seal.uid, seal.gid) != 0) {
        return failed(errno);
    }
    if ((opened.st_mode & 07777) != seal.mode && ::fchmod(inside->get(), seal.mode) != 0) {
        return failed(errno);
    }
    // The entries are listed only once the folder itself is sealed, when its mode no longer lets
    // group or others add or rename items during the walk. The first failure ends the whole walk.
    for (const std::string& entry : list_folder_at(inside->get())) {
        if (Status sealed = seal_item(inside->get(), entry, owner, depth + 1); !sealed) {
            return sealed;
        }
    }
    return success();
}

} // namespace

Result<StagedBundle> read_staged_bundle(const StagingFolder& staging, const fs::path& copy,
                                        const std::string& bundle_id) {
    // The lookup pairs the staging descriptor with the last component of `copy`, so the copy must
    // lie directly in the staging folder.
    const std::optional<BundleInfo> info =
        read_bundle_info_at(staging.fd.get(), copy.filename().native(), copy);
    if (!info) {
        return Fail{"App téléchargée illisible."};
    }
    if (info->bundle_id != bundle_id) {
        return Fail{"L'archive contient " + info->bundle_id + ", pas " + bundle_id + "."};
    }
    return StagedBundle{info->executable};
}

Result<StagingFolder> make_staging_folder(int folder, const fs::path& folder_path,
                                          const std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string staging = staging_prefix(name) + "-" + random_suffix();
        if (::mkdirat(folder, staging.c_str(), 0700) != 0) {
            // Only a name already taken is worth another draw; other errors would likely recur and
            // are returned at once. Sixteen taken names in a row end in the "already exists" text.
            if (errno == EEXIST) {
                continue;
            }
            return Fail{system_error_text(errno)};
        }
        Result<Descriptor> opened = open_folder_at(folder, staging);
        if (!opened) {
            return Fail{opened.error()};
        }
        return StagingFolder{folder_path / staging, staging, std::move(*opened)};
    }
    return Fail{system_error_text(EEXIST)};
}

bool staging_folder_in_place(int folder, const StagingFolder& staging) {
    const std::optional<struct stat> named = status_at(folder, staging.name);
    struct stat held {};
    return named && ::fstat(staging.fd.get(), &held) == 0 && same_file(*named, held);
}

void discard_staging_folder(int folder, const StagingFolder& staging) {
    // Emptying goes through the descriptor, so it reaches the right contents even if the folder
    // was renamed. The name is used only after the identity check, and AT_REMOVEDIR removes
    // nothing but an empty folder.
    for (const std::string& entry : list_folder_at(staging.fd.get())) {
        remove_tree_at(staging.fd.get(), entry);
    }
    if (staging_folder_in_place(folder, staging)) {
        ::unlinkat(folder, staging.name.c_str(), AT_REMOVEDIR);
    }
}

void remove_leftover_staging(int folder, const std::string& name) {
    const std::string prefix = staging_prefix(name);
    for (const std::string& entry : list_folder_at(folder)) {
        if (is_staging_name(entry, prefix) && is_own_folder_at(folder, entry)) {
            remove_tree_at(folder, entry);
        }
    }
}

void clear_leftover_staging(int folder, const fs::path& folder_path, const std::string& name,
                            const RunScope& scope, const std::string& destination_name) {
    const std::string prefix = staging_prefix(name);
    for (const std::string& entry : list_folder_at(folder)) {
        if (!is_staging_name(entry, prefix)) {
            continue;
        }
        const fs::path shown = folder_path / entry;
        // The text of this failure is never read: it only sends a link or another user's folder to
        // the logged branch below.
        const Result<Descriptor> leftover = is_own_folder_at(folder, entry)
                                                ? open_folder_at(folder, entry)
                                                : Result<Descriptor>(Fail{""});
        const bool copy_there = leftover && status_at(leftover->get(), destination_name);
        // A leftover without a copy passes this test and is simply deleted; one whose copy is a
        // link, a plain file or another user's is kept whole.
        if (!leftover || (copy_there && !is_own_folder_at(leftover->get(), destination_name))) {
            log_line("copie de travail laissée telle quelle (lien, ou à un autre utilisateur) : " +
                     path_text(shown));
            continue;
        }
        if (copy_there) {
            // Must come before the removal below, which deletes whatever the leftover still holds.
            move_to_trash_at(leftover->get(), destination_name, shown / destination_name, scope);
        }
        remove_tree_at(folder, entry);
    }
}

// Nothing is rolled back on failure: items sealed before the error keep their new owner and mode.
Status seal_staged_copy(int staging_folder, const std::string& copy_name, CopyOwner owner) {
    // A bundle is a folder: anything else at the top (a link above all) is not walked into.
    const std::optional<struct stat> top = status_at(staging_folder, copy_name);
    if (!top || !S_ISDIR(top->st_mode)) {
        return Fail{"pas un dossier d'app : " + copy_name};
    }
    return seal_item(staging_folder, copy_name, owner, 0);
}

} // namespace morvane
