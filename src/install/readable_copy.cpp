/*
 * Copies a bundle entry by entry, checking the reader's rights on each file and folder once it is
 * open and before its content is read. The two public functions differ in how they reach the
 * folder holding the source: one walks down from the root, the other receives it open. Both then
 * start copy_folder, which calls copy_item for each entry, and copy_item sends folders back to
 * copy_folder. The first failure ends the walk and comes back up as it is; what was already copied
 * stays at the destination for the caller to deal with.
 */
#include "install/readable_copy.h"

#include "base/files.h"
#include "base/folder_at.h"
#include "base/folder_listing.h"
#include "base/path_rules.h"
#include "base/users.h"
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

// As deep as the unpacked tree's walk goes: no app nests deeper.
constexpr int deepest_folder = 128;
// 1,048,576 bytes: a file of 2.5 MiB takes at least three reads that bring data, then one that
// returns 0.
constexpr std::size_t copy_block = 1 << 20;

// Without a uid, the id -1 stands for nobody and the groups are empty, so neither the owner's nor
// the group's rights should apply, only everyone's.
bool reader_may(const Reader& reader, const struct stat& info, int wanted) {
    return permits(info, reader.uid.value_or(static_cast<uid_t>(-1)), reader.groups, wanted);
}

Fail refused(const std::string& shown, const std::string& why) {
    return Fail{"« " + shown + " » : " + why};
}

// A change of the tree under the copy, or a failure of the system's.
Fail failed(const std::string& shown, int error) {
    return refused(shown, system_error_text(error));
}

// The time is split into seconds and nanoseconds: 1,700,000,000,250,000,000 gives 1,700,000,000 s
// and 250,000,000 ns. UTIME_OMIT leaves the access time alone.
void keep_modification_time(int fd, const struct stat& info) {
    const std::int64_t modified = stamp_of(info).modified_ns;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(modified / 1'000'000'000),
                                static_cast<long>(modified % 1'000'000'000)}};
    ::futimens(fd, times);
}

Status copy_bytes(int from, int to, const std::string& shown) {
    std::string block(copy_block, '\0');
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failed(shown, errno);
        }
        if (got == 0) {
            return success();
        }
        // Only the bytes just read are written: after a short read, the rest of the block still
        // holds older ones.
        if (const int error = write_all(to, std::string_view(block.data(), got)); error != 0) {
            return failed(shown, error);
        }
    }
}

// Declared ahead because copy_folder and copy_item call each other. `depth` is 0 for the bundle
// itself and grows by one with each folder entered.
Status copy_item(int from, const std::string& name, int to, const std::string& to_name,
                 const Reader& reader, const std::string& shown, int depth);

Status copy_file(int from, const std::string& name, int to, const std::string& to_name,
                 const Reader& reader, const std::string& shown) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open, and O_NOFOLLOW makes a link
    // fail here.
    const Descriptor source(
        ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0) {
        return failed(shown, errno);
    }
    // Judged on the very file opened: what a name led to a moment ago does not count.
    if (!S_ISREG(info.st_mode)) {
        return refused(shown, "pas un fichier ordinaire");
    }
    // The open succeeded with this process's rights, which says nothing of the reader's; those are
    // worked out from the opened file's own status.
    if (!reader_may(reader, info, R_OK)) {
        return refused(shown, "illisible pour le propriétaire de la source");
    }
    // O_EXCL refuses a name already there instead of writing over it. The mode is 0600 until the
    // content is complete.
    const Descriptor copy(
        ::openat(to, to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.get() < 0) {
        return failed(shown, errno);
    }
    if (Status copied = copy_bytes(source.get(), copy.get(), shown); !copied) {
        return copied;
    }
    // Only the nine permission bits pass to the copy: 04755 becomes 0755, without the set-user-ID
    // bit.
    platform::copy_extended_attributes(source.get(), copy.get());
    ::fchmod(copy.get(), info.st_mode & 0777);
    // After the content, since each write moves the modification time to now.
    keep_modification_time(copy.get(), info);
    return success();
}

Status copy_folder(int from, const std::string& name, int to, const std::string& to_name,
                   const Reader& reader, const std::string& shown, int depth) {
    // Depths 0 to 127 pass, 128 is refused. Each level holds two descriptors open while its
    // entries are copied, so the limit also bounds those, at 256.
    if (depth >= deepest_folder) {
        return refused(shown, "dossiers imbriqués trop profond");
    }
    const Result<Descriptor> source = open_folder_at(from, name);
    struct stat info {};
    if (!source || ::fstat(source->get(), &info) != 0) {
        return refused(shown, source ? system_error_text(errno) : source.error());
    }
    // Reading lists the names and searching reaches the entries, so both are needed: with mode
    // 0711, a reader who is neither the owner nor in the group is refused.
    if (!reader_may(reader, info, R_OK | X_OK)) {
        return refused(shown, "illisible pour le propriétaire de la source");
    }
    // 0700 lets the entries be created even when the source folder is read-only; its own mode
    // comes once they are all in.
    if (::mkdirat(to, to_name.c_str(), 0700) != 0) {
        return failed(shown, errno);
    }
    const Result<Descriptor> copy = open_folder_at(to, to_name);
    if (!copy) {
        return refused(shown, copy.error());
    }
    // An entry gone since the listing makes copy_item fail, so the copy is not left short without
    // a word.
    for (const std::string& entry : list_folder_at(source->get())) {
        if (Status copied = copy_item(source->get(), entry, copy->get(), entry, reader,
                                      shown + "/" + entry, depth + 1);
            !copied) {
            return copied;
        }
    }
    platform::copy_extended_attributes(source->get(), copy->get());
    ::fchmod(copy->get(), info.st_mode & 0777);
    // Creating entries changes the folder's modification time, so it is set after the last one.
    keep_modification_time(copy->get(), info);
    return success();
}

// The type seen here only chooses the road: copy_file and copy_folder judge again what they open.
// Devices and FIFOs take the file's road and are refused there.
Status copy_item(int from, const std::string& name, int to, const std::string& to_name,
                 const Reader& reader, const std::string& shown, int depth) {
    const std::optional<struct stat> info = status_at(from, name);
    if (!info) {
        return failed(shown, errno);
    }
    if (S_ISLNK(info->st_mode)) {
        // The link itself, never what it leads to.
        std::string target(4096, '\0');
        const ssize_t length = ::readlinkat(from, name.c_str(), target.data(), target.size());
        // readlinkat does not say when it cuts a target short, so a full buffer counts as too
        // long: 4095 bytes is the longest accepted.
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return failed(shown, length < 0 ? errno : ENAMETOOLONG);
        }
        target.resize(static_cast<std::size_t>(length));
        if (::symlinkat(target.c_str(), to, to_name.c_str()) != 0) {
            return failed(shown, errno);
        }
        return success();
    }
    if (S_ISDIR(info->st_mode)) {
        return copy_folder(from, name, to, to_name, reader, shown, depth);
    }
    return copy_file(from, name, to, to_name, reader, shown);
}

// The folder that holds the source, reached from the root one name at a time, each folder
// searchable by the reader and none of them a link: the path was resolved, so a link met now
// was put there since.
Result<Descriptor> open_parent_as(const fs::path& source, const Reader& reader) {
    const std::optional<fs::path> parent = parent_folder(source);
    if (!source.is_absolute() || !parent) {
        return Fail{"chemin invalide : « " + path_text(source) + " »"};
    }
    Descriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fs::path shown = "/";
    // For /a/b/c.app, the loop checks "/" before opening a, and a before opening b.
    for (const std::string& name : path_components(*parent)) {
        if (name == "/" || name == ".") {
            continue;
        }
        struct stat info {};
        if (current.get() < 0 || ::fstat(current.get(), &info) != 0) {
            return failed(path_text(shown), errno);
        }
        // ".." would climb out of the folder held open, so it is refused like a folder closed to
        // the reader.
        if (name == ".." || !reader_may(reader, info, X_OK)) {
            return refused(path_text(shown), "inaccessible au propriétaire de la source");
        }
        Result<Descriptor> next = open_folder_at(current.get(), name);
        shown /= name;
        if (!next) {
            return refused(path_text(shown), next.error());
        }
        current = std::move(*next);
    }
    // The last folder, b in /a/b/c.app, or "/" itself for a bundle at the root, has not been
    // checked by the loop.
    struct stat info {};
    if (::fstat(current.get(), &info) != 0 || !reader_may(reader, info, X_OK)) {
        return refused(path_text(shown), "inaccessible au propriétaire de la source");
    }
    return current;
}

} // namespace

Reader reader_for(uid_t owner, bool others_write) {
    if (others_write) {
        return {};
    }
    return {owner, groups_of(owner)};
}

Status copy_readable_by(const fs::path& source, const Reader& reader, int destination,
                        const std::string& destination_name) {
    const Result<Descriptor> parent = open_parent_as(source, reader);
    if (!parent) {
        return Fail{parent.error()};
    }
    const std::optional<std::string> name = file_name(source);
    // A path without a last name ends in the same refusal as an item that is not a folder.
    const std::optional<struct stat> top = name ? status_at(parent->get(), *name) : std::nullopt;
    if (!top || !S_ISDIR(top->st_mode)) {
        return Fail{"pas un dossier d'app : " + path_text(source)};
    }
    return copy_folder(parent->get(), *name, destination, destination_name, reader,
                       path_text(source), 0);
}

// The folders above are not checked against the reader: its rights count from the bundle down.
Status copy_readable_by(int source_folder, const std::string& name, const Reader& reader,
                        int destination, const std::string& destination_name) {
    const std::optional<struct stat> top = status_at(source_folder, name);
    if (!top || !S_ISDIR(top->st_mode)) {
        return Fail{"pas un dossier d'app : " + name};
    }
    return copy_folder(source_folder, name, destination, destination_name, reader, name, 0);
}

} // namespace morvane
