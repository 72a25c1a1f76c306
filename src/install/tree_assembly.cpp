#include "install/tree_assembly.h"

#include "base/files.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "enligne/contenus/content_index.h"
#include "enligne/contenus/sha256.h"
#include "enligne/expansion_worker.h"
#include "install/tree_check.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

// A file that could not be made from its source: it is made again from its object.
struct ContentMismatch {};

// Writes a new file's bytes and its digest as they go.
class NewFile {
  public:
    NewFile(int folder, const std::string& name)
        : fd_(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600)) {}
    bool opened() const { return fd_.get() >= 0; }
    Status add(std::string_view bytes) {
        digest_.add(bytes);
        if (const int error = write_all(fd_.get(), bytes); error != 0) {
            return Fail{system_error_text(error)};
        }
        return success();
    }
    std::string digest() const { return digest_.hex(); }

  private:
    Descriptor fd_;
    Sha256 digest_;
};

// The digest of a file just made in the folder, read back.
std::optional<std::string> digest_of_made(int folder, const std::string& name) {
    const Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.get() < 0 ? std::nullopt : file_digest(fd.get());
}

// Copies (or clones, where the volume can) a file of the station; its digest must be the one
// the list gives, whatever happened to the file since it was looked at: otherwise nothing is left
// at the name, and the file is to come from its object.
Result<FileMade> copy_content(const Result<OpenedFile>& source, int folder, const std::string& name,
                              const FileTreeEntry& entry) {
    if (!source || source->stamp.size != entry.size) {
        return FileMade::FromItsObject;
    }
    if (platform::clone_file_at(source->fd.get(), folder, name.c_str()) == 0) {
        if (digest_of_made(folder, name) == entry.sha256) {
            return FileMade::Made;
        }
        ::unlinkat(folder, name.c_str(), 0);
        return FileMade::FromItsObject;
    }
    NewFile made(folder, name);
    if (!made.opened()) {
        return Fail{system_error_text(errno)};
    }
    std::vector<char> block(1024 * 1024);
    bool read_failed = false;
    for (;;) {
        const ssize_t got = ::read(source->fd.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            read_failed = got < 0;
            break;
        }
        if (Status added = made.add({block.data(), static_cast<std::size_t>(got)}); !added) {
            return added.failure();
        }
    }
    if (read_failed || made.digest() != entry.sha256) {
        ::unlinkat(folder, name.c_str(), 0);
        return FileMade::FromItsObject;
    }
    return FileMade::Made;
}

// Decompresses an object, or applies a patch to a base content, into a new file; a content that
// is not the one the list names leaves nothing at the name.
Result<FileMade> expand_content(const fs::path& compressed, std::string_view base, int folder,
                                const std::string& name, const FileTreeEntry& entry,
                                PatchForm form = PatchForm::Zstd) {
    std::error_code missing;
    if (!fs::is_regular_file(fs::symlink_status(compressed, missing))) {
        return FileMade::FromItsObject;
    }
    NewFile made(folder, name);
    if (!made.opened()) {
        return Fail{system_error_text(errno)};
    }
    std::optional<std::string> write_error;
    const Status expanded = expand_file(
        compressed, entry.size,
        [&](std::string_view bytes) {
            Status added = made.add(bytes);
            if (!added) {
                write_error = added.error();
            }
            return added;
        },
        base, form);
    if (write_error) {
        return Fail{*write_error};
    }
    if (!expanded || made.digest() != entry.sha256) {
        ::unlinkat(folder, name.c_str(), 0);
        return FileMade::FromItsObject;
    }
    return FileMade::Made;
}

// A base content read whole, as the patch needs it, when it still is the content named.
std::optional<std::string> read_base(const fs::path& path, const ContentPatch& patch) {
    const Result<std::optional<std::string>> bytes =
        read_regular_file_at_most(path, patch.base_size);
    if (!bytes || !*bytes || (*bytes)->size() != patch.base_size) {
        return std::nullopt;
    }
    Sha256 digest;
    digest.add(**bytes);
    if (digest.hex() != patch.base) {
        return std::nullopt;
    }
    return std::move(**bytes);
}

} // namespace

AssemblyOutcome assemble_tree(const FileTree& tree, const DeltaPlan& plan,
                              const FetchedContents& fetched, int staging_folder,
                              const std::string& copy_name, const AssemblyPass& pass) {
    AssemblyOutcome outcome;
    if (pass.whole && ::mkdirat(staging_folder, copy_name.c_str(), 0700) != 0) {
        outcome.status = Fail{system_error_text(errno)};
        return outcome;
    }
    const Result<Descriptor> top = open_folder_at(staging_folder, copy_name);
    if (!top) {
        outcome.status = Fail{top.error()};
        return outcome;
    }
    FolderCursor folders(top->get());
    FolderCursor duplicates(top->get());
    std::map<std::size_t, std::size_t> planned; // tree entry → plan file
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        planned.emplace(plan.files[i].entry, i);
    }
    const auto wanted = [&](std::size_t file) {
        return pass.whole ||
               std::find(pass.files.begin(), pass.files.end(), file) != pass.files.end();
    };
    for (std::size_t index = 1; index < tree.entries.size(); ++index) {
        const FileTreeEntry& entry = tree.entries[index];
        const bool is_file = entry.kind == FileTreeEntry::Kind::File;
        if (!is_file && !pass.whole) {
            continue;
        }
        const std::size_t file = is_file ? planned.at(index) : 0;
        if (is_file && !wanted(file)) {
            continue;
        }
        std::vector<std::string> parts = parts_below_top(entry.path);
        const std::string name = parts.back();
        parts.pop_back();
        const int folder = folders.at(parts);
        if (folder < 0) {
            outcome.status = Fail{system_error_text(errno)};
            return outcome;
        }
        if (entry.kind == FileTreeEntry::Kind::Folder) {
            if (::mkdirat(folder, name.c_str(), 0700) != 0) {
                outcome.status = Fail{system_error_text(errno)};
                return outcome;
            }
            continue;
        }
        if (entry.kind == FileTreeEntry::Kind::Link) {
            if (::symlinkat(entry.target.c_str(), folder, name.c_str()) != 0) {
                outcome.status = Fail{system_error_text(errno)};
                return outcome;
            }
            continue;
        }
        const PlannedFile& source = plan.files[file];
        Result<FileMade> made = FileMade::FromItsObject;
        switch (source.source) {
        case ContentSource::Local:
            made = copy_content(open_regular_file(source.local_file, false), folder, name, entry);
            break;
        case ContentSource::Duplicate:
            made = copy_content(open_in_copy(duplicates, tree.entries[source.duplicate].path),
                                folder, name, entry);
            break;
        case ContentSource::Kept:
            made = expand_content(source.kept_object, {}, folder, name, entry);
            break;
        case ContentSource::Object:
            made = expand_content(fetched.object(entry), {}, folder, name, entry);
            break;
        case ContentSource::Patch: {
            const ContentPatch& patch = entry.patches[source.patch];
            if (const std::optional<std::string> base = read_base(source.patch_base, patch)) {
                made = expand_content(fetched.patch(entry, patch), *base, folder, name, entry,
                                      patch.form);
            }
            break;
        }
        }
        if (!made) {
            outcome.status = made.failure();
            return outcome;
        }
        if (*made == FileMade::FromItsObject) {
            outcome.from_their_objects.push_back(file);
            continue;
        }
        if (source.source == ContentSource::Local || source.source == ContentSource::Duplicate) {
            outcome.reused_bytes += entry.size;
        }
        if (::fchmodat(folder, name.c_str(), entry.mode, AT_SYMLINK_NOFOLLOW) != 0) {
            outcome.status = Fail{system_error_text(errno)};
            return outcome;
        }
    }
    return outcome;
}

} // namespace morvane
