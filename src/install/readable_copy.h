#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The superuser's copy of a bundle that someone else could change while it is copied (a folder
// source on the studio's shared volume): every name is looked up once, in the folder held open
// above it, never through a link, and only what that someone could read is read. A folder swapped
// for a link meanwhile is copied as the link it has become (which the judge of the copy then
// refuses when it leads outside), and a link or a hard link to a file of the superuser's brings
// nothing: its owner could not read it, so the copy fails instead.
namespace morvane {

namespace fs = std::filesystem;

// Whose reading rights the copy keeps to: a user and their groups, or, when nobody in
// particular holds the source (a folder anyone may write in), what anyone may read.
struct Reader {
    std::optional<uid_t> uid;
    std::vector<gid_t> groups;
};

// The reader whose hands the source is in: that user, or anyone when others may write there.
Reader reader_for(uid_t owner, bool others_write);

// Copies the bundle at `source` (a path without links, as the system resolves it) to
// `destination_name` in the open folder `destination`, reading as `reader`: each folder on the
// way to it and in it must let the reader search it, each file let the reader read it. Modes and
// times are kept (the seal of the copy then makes them the system's), the extended attributes
// too. Fails, naming the item, on anything else: a file the reader could not read, a folder
// changed into something else on the way, a device or a FIFO, a tree deeper than any app.
Status copy_readable_by(const fs::path& source, const Reader& reader, int destination,
                        const std::string& destination_name);

// The same for the bundle `name` of the open folder `source_folder`, whichever way led to that
// folder: what someone else made in a folder of theirs that only the caller can reach.
Status copy_readable_by(int source_folder, const std::string& name, const Reader& reader,
                        int destination, const std::string& destination_name);

} // namespace morvane
