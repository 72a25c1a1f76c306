#pragma once

#include "app/repaint.h"
#include "base/shared.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane {

inline constexpr std::string_view label_installing = "Installation…";
inline constexpr std::string_view label_updating = "Mise à jour…";
inline constexpr std::string_view label_downloading = "Téléchargement…";
inline constexpr std::string_view label_tidying = "Rangement…";

// The last word about the per-app task last started for one app.
struct TaskMessage {
    enum class Kind {
        Running, // text: one of the labels above
        Done,    // text: the success message, for the status line
        Failed,  // text: the error, shown on the app's card until the next start
    };
    Kind kind;
    std::string text;

    static TaskMessage running(std::string_view label) {
        return {Kind::Running, std::string(label)};
    }
    static TaskMessage done(std::string text) { return {Kind::Done, std::move(text)}; }
    static TaskMessage failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    bool is_running() const { return kind == Kind::Running; }
    bool operator==(const TaskMessage&) const = default;
};

// Bundle identifier → the app's task message.
using TaskMap = std::unordered_map<std::string, TaskMessage>;

// Starts `job` on a new detached thread (2 MiB stack) unless the app's task is running, in which
// case the request is dropped. The map holds the new label before the call returns, and its
// lock is held until the thread has started, so two starts for one app cannot both pass.
// Returns whether a thread was started.
bool start_app_task(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                    std::string_view label, std::function<void()> job);

// From a task's thread: a new label, or the task's end; then a repaint request.
void report_progress(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                     std::string_view label, const RepaintRequest& repaint);
void finish_task(const Shared<TaskMap>& tasks, const std::string& bundle_id, TaskMessage outcome,
                 const RepaintRequest& repaint);

struct FinishedTask {
    std::string bundle_id;
    TaskMessage message;
};

// On the UI thread: copies of every entry that is not running; the Done ones leave the map.
std::vector<FinishedTask> collect_finished_tasks(const Shared<TaskMap>& tasks);

bool any_task_running(const Shared<TaskMap>& tasks);

// The app's task message, if any (a copy).
std::optional<TaskMessage> task_of(const Shared<TaskMap>& tasks, const std::string& bundle_id);

} // namespace morvane
