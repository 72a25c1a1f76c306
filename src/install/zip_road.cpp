#include "install/zip_road.h"

#include "enligne/archive_check.h"

namespace morvane {

Status fetch_archive(const AppEntry& entry, const fs::path& work, const DownloadProgress& progress,
                     const fs::path& kept_parts, const Cancellation& cancel) {
    if (Status downloaded =
            download_archive(entry.online->archive, work, progress, kept_parts, cancel);
        !downloaded) {
        return downloaded;
    }
    // Judged as it will be unpacked before anything unpacks it.
    if (!inspect_zip(work / "app.zip")) {
        return Fail{unreadable_archive_text};
    }
    return success();
}

} // namespace morvane
