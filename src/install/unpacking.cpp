#include "install/unpacking.h"

#include "app/log.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "enligne/archive_check.h"
#include "enligne/transfer_account.h"
#include "enligne/unpacked_check.h"
#include "install/readable_copy.h"
#include "install/tools.h"
#include "install/tree_check.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

// The first item of the open folder whose extension is "app", in listing order; an item that
// cannot be looked at is passed over. The bundle must be a real folder: a link named like an app
// would install whatever it points to.
Result<std::string> first_bundle_in(int folder) {
    for (const std::string& name : list_folder_at(folder)) {
        if (name_extension(name) != "app") {
            continue;
        }
        const std::optional<struct stat> info = status_at(folder, name);
        if (!info) {
            continue;
        }
        if (S_ISLNK(info->st_mode)) {
            return Fail{unreadable_archive_text};
        }
        return name;
    }
    return Fail{"Pas d'app dans l'archive."};
}

// The transfer account's folder in the staging folder, where it unpacks the archive.
constexpr const char* unpacker_folder = "depaquetage";

// Removes whatever the archive held besides the copy.
void keep_only(int staging, const std::string& copy_name) {
    for (const std::string& item : list_folder_at(staging)) {
        if (item != copy_name) {
            remove_tree_at(staging, item);
        }
    }
}

// The archive's failure, its reason in the log.
Fail refused(const std::string& reason) {
    log_line("archive : " + reason);
    return Fail{unreadable_archive_text};
}

// Unpacks the archive into the staging folder as this process.
Status unpack_here(const fs::path& zip, const StagingFolder& staging,
                   const ArchiveFigures& figures) {
    // Unpacked into the staging folder held open, by its descriptor: "." is that folder.
    ToolCommand unzip = tools::unzip_archive(zip, ".");
    unzip.working_folder = staging.fd.get();
    const Result<bool> unzipped = run_tool_status(unzip);
    if (!unzipped || !*unzipped) {
        return refused(unzipped ? "le dépaquetage a échoué" : unzipped.error());
    }
    // What was unpacked is judged before anything reads it: nothing may reach outside the
    // staging folder.
    if (Status judged = check_unpacked_tree(staging.fd.get(), figures); !judged) {
        return refused("ce qu'il a dépaqueté : " + judged.error());
    }
    return success();
}

// Unpacks the archive as `account` into a folder of its own, then copies the app out of it as
// `copy_name`, reading only what the account could; the account's folder goes.
Status unpack_as(const RunAccount& account, const fs::path& zip, const ArchiveFigures& figures,
                 const StagingFolder& staging, const std::string& copy_name) {
    const int folder = staging.fd.get();
    if (::mkdirat(folder, unpacker_folder, 0700) != 0 ||
        ::fchownat(folder, unpacker_folder, account.uid, account.gid, AT_SYMLINK_NOFOLLOW) != 0) {
        return Fail{"dossier de dépaquetage : " + system_error_text(errno)};
    }
    const Result<Descriptor> unpacker = open_folder_at(folder, unpacker_folder);
    const Descriptor archive(::open(zip.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The archive is the publisher's, as the server hands it to anyone: the account may read it.
    if (!unpacker || archive.get() < 0 || ::fchmod(archive.get(), 0644) != 0) {
        return Fail{unreadable_archive_text};
    }
    ToolCommand unzip =
        given_to(account, tools::unzip_archive(given_file_path(0), "."), {archive.get()});
    unzip.working_folder = unpacker->get();
    const Result<bool> unzipped = run_tool_status(unzip);
    if (!unzipped || !*unzipped) {
        return refused(unzipped ? "le dépaquetage a échoué" : unzipped.error());
    }
    // Judged as an unpacker's work always is, to refuse early and say why; what counts is the
    // judgement of the copy, which the account can no longer change.
    if (Status judged = check_unpacked_tree(unpacker->get(), figures); !judged) {
        return refused("ce qu'il a dépaqueté : " + judged.error());
    }
    const Result<std::string> bundle = first_bundle_in(unpacker->get());
    if (!bundle) {
        return Fail{bundle.error()};
    }
    const Status copied = copy_readable_by(
        unpacker->get(), *bundle, {.uid = account.uid, .groups = {account.gid}}, folder, copy_name);
    if (!copied) {
        return refused("copie de ce qu'il a dépaqueté : " + copied.error());
    }
    return success();
}

} // namespace

Stager unpacking_stager(const fs::path& zip, const std::string& bundle_id,
                        std::optional<FileTree> list) {
    return [zip, bundle_id, list = std::move(list)](const StagingFolder& staging,
                                                    const fs::path& copy) -> Result<StagedBundle> {
        const Result<ArchiveFigures> figures = inspect_zip(zip);
        if (!figures) {
            return Fail{unreadable_archive_text};
        }
        const std::string copy_name = copy.filename().native();
        const int folder = staging.fd.get();
        if (const std::optional<RunAccount> account = transfer_account()) {
            const Status unpacked = unpack_as(*account, zip, *figures, staging, copy_name);
            keep_only(folder, copy_name);
            if (!unpacked) {
                return Fail{unpacked.error()};
            }
            if (Status judged = check_unpacked_tree(folder, *figures); !judged) {
                return refused("copie de ce qu'il a dépaqueté : " + judged.error());
            }
            if (list) {
                if (Status matches = check_copy_against_list(*list, folder, copy_name); !matches) {
                    return refused("dépaqueté autrement que sa liste de fichiers : " +
                                   matches.error());
                }
            }
            return read_staged_bundle(staging, copy, bundle_id);
        }
        if (Status unpacked = unpack_here(zip, staging, *figures); !unpacked) {
            return Fail{unpacked.error()};
        }
        const Result<std::string> bundle = first_bundle_in(folder);
        if (!bundle) {
            return Fail{bundle.error()};
        }
        if (*bundle != copy_name &&
            ::renameat(folder, bundle->c_str(), folder, copy_name.c_str()) != 0) {
            return Fail{"mise en place : " + system_error_text(errno)};
        }
        // Only the app is installed: whatever else the archive held goes now.
        keep_only(folder, copy_name);
        return read_staged_bundle(staging, copy, bundle_id);
    };
}

} // namespace morvane
