/*
 * Archives an app bundle by walking its tree depth first and handing each item to libarchive.
 * write_bundle_zip() owns the archive and its output file; ZipWriter borrows the archive and calls
 * itself for each subfolder, writing a folder's entry before those of its children. Each entry is
 * a header followed, for a regular file, by exactly the number of bytes the header announced. The
 * first failure stops the walk and comes back as the result, and what was already written to the
 * output stays there.
 */
#include "publier/bundle_zip.h"

#include "base/files.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane::publier {
namespace {

struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Does not own the archive, which must stay open for as long as the writer is used.
class ZipWriter {
  public:
    explicit ZipWriter(archive* writer) : writer_(writer) {}

    // `name` is the path inside the archive, with no trailing slash; `path` is the place on disk.
    // They differ at the top when the bundle is reached through a link.
    Status add_tree(const fs::path& path, const std::string& name) {
        struct stat info {};
        // lstat() and not stat(), so that a link inside the bundle is seen as a link and not
        // replaced by what it points to.
        if (::lstat(path.c_str(), &info) != 0) {
            return Fail{path.string() + " : " + system_error_text(errno)};
        }
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        // Names are UTF-8 (the publisher refuses others) and flagged so, as the Mac's own
        // archiving tools store them.
        archive_entry_update_pathname_utf8(entry.get(), S_ISDIR(info.st_mode) ? (name + "/").c_str()
                                                                              : name.c_str());
        // Keeps the nine permission bits alone: a mode of 04755 is stored as 0755.
        archive_entry_set_perm(entry.get(), info.st_mode & 0777);
        // Whole seconds only; the fraction of the file's time is left out.
        archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
        if (S_ISDIR(info.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            if (Status header = write_header(entry.get(), path); !header) {
                return header;
            }
            return add_children(path, name);
        }
        if (S_ISLNK(info.st_mode)) {
            // One byte more than the announced length: if readlink() fills the whole buffer, the
            // link has grown since lstat() and its target may be cut, so it is refused.
            std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
                return Fail{path.string() + " : lien symbolique illisible."};
            }
            target.resize(static_cast<std::size_t>(length));
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_copy_symlink(entry.get(), target.c_str());
            return write_header(entry.get(), path);
        }
        // Sockets, pipes and devices end here: the archive fails as a whole rather than leaving an
        // item out.
        if (!S_ISREG(info.st_mode)) {
            return Fail{path.string() +
                        " : ni fichier, ni dossier, ni lien symbolique ; une app ne peut pas "
                        "le contenir."};
        }
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Announced before the content is read; add_content() holds the file to it.
        archive_entry_set_size(entry.get(), info.st_size);
        if (Status header = write_header(entry.get(), path); !header) {
            return header;
        }
        return add_content(path, static_cast<std::uint64_t>(info.st_size));
    }

  private:
    // A libarchive warning counts as a failure too, so no entry goes in with a part of its header
    // altered.
    Status write_header(archive_entry* entry, const fs::path& path) {
        if (archive_write_header(writer_, entry) != ARCHIVE_OK) {
            return Fail{path.string() + " : " + archive_error_string(writer_)};
        }
        return success();
    }

    Status add_children(const fs::path& folder, const std::string& name) {
        std::vector<std::string> children;
        std::error_code error;
        fs::directory_iterator listing(folder, error);
        // The error is tested before the iterator is used, and increment() reports through it
        // instead of throwing, so a listing that fails midway is not taken for a complete one.
        for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
            children.push_back(listing->path().filename().native());
        }
        if (error) {
            return Fail{folder.string() + " : " + error.message()};
        }
        // The listing order of a folder changes with the file system and its history.
        std::sort(children.begin(), children.end());
        for (const std::string& child : children) {
            if (Status added = add_tree(folder / child, name + "/" + child); !added) {
                return added;
            }
        }
        return success();
    }

    Status add_content(const fs::path& path, std::uint64_t expected) {
        // O_NOFOLLOW makes the opening fail if the file was replaced by a link after lstat().
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            return Fail{path.string() + " : " + system_error_text(errno)};
        }
        std::vector<char> buffer(1 << 20);
        std::uint64_t total = 0;
        Status outcome = success();
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // A signal interrupted the read before any byte came; it is simply tried again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                outcome = Fail{path.string() + " : " + system_error_text(errno)};
                break;
            }
            if (got == 0) {
                break;
            }
            total += static_cast<std::uint64_t>(got);
            // Stops before the surplus is written: with 10 bytes announced and 12 read, nothing of
            // that block goes in and the test after the loop fails. A file that shrank to 8 ends
            // the loop normally and fails the same test.
            if (total > expected) {
                break;
            }
            if (archive_write_data(writer_, buffer.data(), static_cast<std::size_t>(got)) < 0) {
                outcome = Fail{path.string() + " : " + archive_error_string(writer_)};
                break;
            }
        }
        ::close(fd);
        // The size went into the entry's header before the content was read.
        if (outcome && total != expected) {
            return Fail{path.string() + " : fichier modifié pendant l'archivage, recommence."};
        }
        return outcome;
    }

    archive* writer_;
};

} // namespace

Status write_bundle_zip(const fs::path& bundle, const fs::path& output) {
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_options(writer.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8") !=
            ARCHIVE_OK) {
        return Fail{"Archive zip impossible (libarchive)."};
    }
    if (archive_write_open_filename(writer.get(), output.c_str()) != ARCHIVE_OK) {
        return Fail{output.string() + " : " + archive_error_string(writer.get())};
    }
    // A bundle placed in the suite folder as a link is published as the folder it points to.
    std::error_code error;
    // Only the top is resolved. The archive still bears the link's own name, because the name
    // passed to add_tree() comes from `bundle`.
    const fs::path real = fs::is_symlink(bundle, error) ? fs::canonical(bundle, error) : bundle;
    if (error) {
        return Fail{bundle.string() + " : " + error.message()};
    }
    Status added = ZipWriter(writer.get()).add_tree(real, bundle.filename().native());
    // Closing writes the zip's central directory, so it can fail on a full disk and must be
    // checked here; the deleter would drop that error. An earlier failure keeps its own message.
    if (archive_write_close(writer.get()) != ARCHIVE_OK && added) {
        added = Fail{output.string() + " : " + archive_error_string(writer.get())};
    }
    return added;
}

} // namespace morvane::publier
