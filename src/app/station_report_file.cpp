/*
 * Publishes a station's report as one JSON file that replaces the previous one in a single step.
 * The file name comes from the system's identity, or from a cleaned host name when that identity
 * is missing or not plain. Creation, renaming and removal all go through one open folder
 * descriptor, so they act on the same folder even if its path changes meanwhile.
 */
#include "app/station_report_file.h"

#include "base/files.h"
#include "base/protected_folders.h"
#include "base/system_errors.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace morvane {

std::string station_identity_name() {
    // Names from the system are plain already; anything else falls back to the host's.
    const std::optional<std::string> identity = platform::station_identity();
    // An identity with any other character is refused whole, so no slash or dot from it reaches
    // the file name.
    const bool plain = identity && !identity->empty() &&
                       std::all_of(identity->begin(), identity->end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-';
                       });
    return plain ? *identity : station_name();
}

std::string station_name() {
    // Zeroed, with its last byte withheld from the call, so the text always ends.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string name;
    for (const char c : std::string(host)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    // A leading dot would hide the file: ".local" becomes "poste.local", and an empty name
    // "poste".
    return name.empty() || name.front() == '.' ? "poste" + name : name;
}

Status write_report_file(const fs::path& folder, std::string_view report) {
    // A folder other users may write in.
    const Result<Descriptor> opened = open_folder_without_strangers_links(folder);
    if (!opened) {
        return Fail{opened.error()};
    }
    // Named after what tells this Mac from the others: imaged Macs often share a host name.
    const std::string name = station_identity_name() + ".json";
    std::random_device random;
    const std::string temporary = "." + name + "-" + std::to_string(random());
    Descriptor fd(::openat(opened->get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    const int written = write_all(fd.get(), report);
    // The umask may have narrowed the mode given at creation, hence fchmod; fsync comes before the
    // rename so that the final name is not given to unflushed content.
    const bool kept = written == 0 && ::fchmod(fd.get(), 0644) == 0 && ::fsync(fd.get()) == 0;
    const int error = written != 0 ? written : errno;
    if (!kept || ::renameat(opened->get(), temporary.c_str(), opened->get(), name.c_str()) != 0) {
        // Read before unlinkat, which may overwrite errno.
        const int failure = kept ? errno : error;
        ::unlinkat(opened->get(), temporary.c_str(), 0);
        return Fail{system_error_text(failure)};
    }
    return success();
}

} // namespace morvane
