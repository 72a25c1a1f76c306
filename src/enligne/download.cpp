#include "enligne/download.h"

#include "base/files.h"
#include "enligne/server.h"
#include "enligne/verify.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

constexpr std::size_t copy_block = 1024 * 1024;

// Appends a file to an open descriptor in blocks, so memory stays bounded whatever the size.
Status append_file(int destination, const fs::path& part) {
    const int source = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return Fail{system_error_text(errno)};
    }
    std::vector<char> block(copy_block);
    for (;;) {
        const ssize_t got = ::read(source, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            const int error = errno;
            ::close(source);
            return got == 0 ? success() : Status(Fail{system_error_text(error)});
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t count = ::write(destination, block.data() + written,
                                          static_cast<std::size_t>(got - written));
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int error = errno;
                ::close(source);
                return Fail{system_error_text(error)};
            }
            written += count;
        }
    }
}

Status download_parts(const FileManifest& archive, const fs::path& work, const fs::path& zip,
                      const DownloadProgress& progress) {
    const int destination = ::open(zip.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (destination < 0) {
        return Fail{system_error_text(errno)};
    }
    Status outcome = success();
    std::uint64_t received = 0;
    for (std::size_t k = 1; k <= archive.parts.size() && outcome; ++k) {
        const FileManifest& part = archive.parts[k - 1];
        const fs::path file = work / part_file_name(k);
        outcome = curl_download(server_url(part.path), file);
        if (outcome) {
            outcome = verify_file(file, part);
        }
        if (outcome) {
            outcome = append_file(destination, file);
        }
        if (outcome) {
            std::error_code ignored;
            fs::remove(file, ignored);
            received += part.size;
            if (progress) {
                progress(received, archive.size);
            }
        }
    }
    if (::close(destination) != 0 && outcome) {
        outcome = Fail{system_error_text(errno)};
    }
    return outcome;
}

} // namespace

std::string part_file_name(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "partie%02zu", number);
    return name;
}

Status download_archive(const FileManifest& archive, const fs::path& work,
                        const DownloadProgress& progress) {
    const fs::path zip = work / "app.zip";
    const Status downloaded = archive.parts.empty() ? curl_download(server_url(archive.path), zip)
                                                    : download_parts(archive, work, zip, progress);
    if (!downloaded) {
        return downloaded;
    }
    if (archive.parts.empty() && progress) {
        progress(archive.size, archive.size);
    }
    return verify_file(zip, archive);
}

} // namespace morvane
