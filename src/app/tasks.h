#pragma once

#include "app/repaint.h"
#include "base/shared.h"

#include <cstdint>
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

// How far a download has come, in bytes; `total` is 0 when the size is not known, and
// `bytes_per_second` until its pace is.
struct TransferProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::uint64_t bytes_per_second = 0;
    bool operator==(const TransferProgress&) const = default;
};

// The last word about the per-app task last started for one app.
struct TaskMessage {
    enum class Kind {
        Running,  // text: one of the labels above
        Done,     // text: the success message, for the status line
        Failed,   // text: the error, shown on the app's card until the next start
        Deferred, // text: why nothing was done for now (the app is open), kept as Failed is
    };
    Kind kind;
    std::string text;
    // While a download runs ("Téléchargement…"): the bytes received so far.
    std::optional<TransferProgress> progress;

    static TaskMessage running(std::string_view label) {
        return {Kind::Running, std::string(label), std::nullopt};
    }
    static TaskMessage done(std::string text) {
        return {Kind::Done, std::move(text), std::nullopt};
    }
    static TaskMessage failed(std::string text) {
        return {Kind::Failed, std::move(text), std::nullopt};
    }
    static TaskMessage deferred(std::string text) {
        return {Kind::Deferred, std::move(text), std::nullopt};
    }
    bool is_running() const { return kind == Kind::Running; }
    bool operator==(const TaskMessage&) const = default;
};

// Bundle identifier → the app's task message.
using TaskMap = std::unordered_map<std::string, TaskMessage>;

// Runs `job` on a detached thread of its own; a thread that cannot be created is a fatal
// error.
void start_detached_thread(std::function<void()> job);

// Starts `job` on a new detached thread (2 MiB stack) unless the app's task is running, in which
// case the request is dropped. The map holds the new label before the call returns, and its
// lock is held until the thread has started, so two starts for one app cannot both pass.
// Returns whether a thread was started.
bool start_app_task(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                    std::string_view label, std::function<void()> job);

// From a task's thread: a new label, or the task's end; then a repaint request.
void report_progress(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                     std::string_view label, const RepaintRequest& repaint);
// From a downloading task's thread: the bytes received so far, kept with the running label;
// then a repaint request. Does nothing once the task shows another label or has ended.
void report_transfer(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                     TransferProgress progress, const RepaintRequest& repaint);
void finish_task(const Shared<TaskMap>& tasks, const std::string& bundle_id, TaskMessage outcome,
                 const RepaintRequest& repaint);
// From a task's thread: the task ends as if it had never started (the user cancelled it), so
// that the app's card shows what it showed before.
void forget_task(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                 const RepaintRequest& repaint);

// Writes a task's failure to the log as one line: the app's name and the text (its line breaks
// become spaces), so that a text cut on the card can be read whole.
void log_failure(std::string_view app_name, std::string_view text);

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
