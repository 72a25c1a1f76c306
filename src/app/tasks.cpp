/*
 * Runs jobs on detached threads and keeps one message per app in a shared map, the meeting point
 * of those threads and the UI. start_app_task() puts in a running entry, the job's thread updates
 * it, and finish_task() or forget_task() must close it: an entry left running blocks further
 * starts for that app. Repaint requests go out after the map's lock is released, so a callback
 * that reads the map cannot deadlock on it.
 */
#include "app/tasks.h"

#include "app/log.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <system_error>

namespace morvane {
namespace {

constexpr std::size_t task_stack_size = 2 * 1024 * 1024;

// Takes back ownership of the heap-allocated job, which is deleted once it has run. No caller
// above can catch an exception that leaves the job, so it would end the process.
void* run_job(void* argument) {
    std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(argument));
    (*job)();
    return nullptr;
}

} // namespace

void start_detached_thread(std::function<void()> job) {
    // pthread_create passes a single pointer, and the thread may begin after this function has
    // returned, so the job has to live on the heap.
    auto owned = std::make_unique<std::function<void()>>(std::move(job));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, task_stack_size);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, run_job, owned.get());
    pthread_attr_destroy(&attributes);
    // The pthread functions return their error code instead of setting errno. The job is still
    // owned here, so throwing frees it.
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    // The thread may already have deleted the job; release() only gives up the pointer and never
    // touches what it points to.
    owned.release(); // the thread owns the job now
}

bool start_app_task(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                    std::string_view label, std::function<void()> job) {
    return tasks.with([&](TaskMap& map) {
        const auto found = map.find(bundle_id);
        if (found != map.end() && found->second.is_running()) {
            return false;
        }
        // The job's own reports need the lock held here, so even a very short job cannot have its
        // outcome overwritten by this first label. A failed or deferred message from an earlier
        // run is replaced.
        map.insert_or_assign(bundle_id, TaskMessage::running(label));
        start_detached_thread(std::move(job));
        return true;
    });
}

void report_progress(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                     std::string_view label, const RepaintRequest& repaint) {
    // Replaces the whole message, so the byte counts of a preceding download disappear with its
    // label.
    tasks.with([&](TaskMap& map) { map.insert_or_assign(bundle_id, TaskMessage::running(label)); });
    if (repaint) {
        repaint();
    }
}

void report_transfer(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                     TransferProgress progress, const RepaintRequest& repaint) {
    const bool shown = tasks.with([&](TaskMap& map) {
        const auto found = map.find(bundle_id);
        // A late count, arriving when the label is already "Installation…", changes nothing and
        // asks for no repaint.
        if (found == map.end() || !found->second.is_running() ||
            found->second.text != label_downloading) {
            return false;
        }
        found->second.progress = progress;
        return true;
    });
    if (shown && repaint) {
        repaint();
    }
}

void finish_task(const Shared<TaskMap>& tasks, const std::string& bundle_id, TaskMessage outcome,
                 const RepaintRequest& repaint) {
    tasks.with([&](TaskMap& map) { map.insert_or_assign(bundle_id, std::move(outcome)); });
    if (repaint) {
        repaint();
    }
}

void forget_task(const Shared<TaskMap>& tasks, const std::string& bundle_id,
                 const RepaintRequest& repaint) {
    tasks.with([&](TaskMap& map) { map.erase(bundle_id); });
    if (repaint) {
        repaint();
    }
}

void log_failure(std::string_view app_name, std::string_view text) {
    std::string line = "échec : ";
    line.append(app_name);
    line.append(" : ");
    for (char c : text) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    log_line(std::move(line));
}

std::vector<FinishedTask> collect_finished_tasks(const Shared<TaskMap>& tasks) {
    return tasks.with([](TaskMap& map) {
        std::vector<FinishedTask> finished;
        for (auto it = map.begin(); it != map.end();) {
            if (it->second.is_running()) {
                ++it;
                continue;
            }
            finished.push_back({it->first, it->second});
            // Failed and deferred entries stay, so each later call returns them again until the
            // app's next start. The copy is made before erase(), which invalidates the entry and
            // gives the next position.
            it = it->second.kind == TaskMessage::Kind::Done ? map.erase(it) : std::next(it);
        }
        return finished;
    });
}

bool any_task_running(const Shared<TaskMap>& tasks) {
    return tasks.with([](const TaskMap& map) {
        for (const auto& [id, message] : map) {
            if (message.is_running()) {
                return true;
            }
        }
        return false;
    });
}

std::optional<TaskMessage> task_of(const Shared<TaskMap>& tasks, const std::string& bundle_id) {
    return tasks.with([&](const TaskMap& map) -> std::optional<TaskMessage> {
        const auto found = map.find(bundle_id);
        if (found == map.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

} // namespace morvane
