#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/download.h"
#include "install/install_pipeline.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The road of an online install through the version's file list: only the contents the station
// does not hold are downloaded (objects, or patches from contents it holds), the bundle is made
// beside its destination and verified file by file. Whatever goes wrong before the new copy is
// complete sends the install down the zip road instead, and says why in the log.
namespace morvane {

namespace fs = std::filesystem;

// The version's file list as downloaded into the work folder.
inline constexpr const char* file_tree_file_name = "arbre.json.zst";

struct DeltaRequest {
    AppEntry entry;
    std::optional<fs::path> installed_path;
    fs::path install_dir;
    std::vector<fs::path> station_bundles; // installed apps of the suite
    fs::path work;                         // the install's work folder
    DownloadProgress progress;
    std::function<void()> downloaded; // every content is there: the bundle is made now
    Cancellation cancel; // ends the downloads under way; the zip road is then not taken
    InstallOptions options;
    std::string change;            // "Chutiers 2.2 → 2.3", for the log
    std::optional<fs::path> ahead; // fetched ahead: the bundle is made there, nothing installed
};

// Why the zip road must take over: no copy was put in place, and the app was not asked to quit.
struct TakeTheZipRoad {
    std::string because;
    std::optional<FileTree> list; // the version's file list, once fetched and verified
};

// What the delta road gave: the install's outcome (`cancelled_text` once the download was
// cancelled), or the zip road to take.
using DeltaOutcome = std::variant<Result<fs::path>, TakeTheZipRoad>;

DeltaOutcome install_through_file_list(const DeltaRequest& request);

// The store of kept objects in the online cache of whose run it is: downloaded, verified
// contents, shared by every install.
fs::path kept_objects_dir(const RunScope& scope);

// Removes the kept objects not used for a day: a retry or a second app soon after finds them.
void drop_stale_objects(const RunScope& scope);

} // namespace morvane
