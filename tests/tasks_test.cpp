/*
 * Checks the map that holds one task message per application id, from start to collection. Jobs
 * run on their own threads and stop at a gate, so a test can look at the running state for as long
 * as it needs before letting them finish. Finishing stores the outcome and asks for a repaint, and
 * the repaint count is what the test thread waits on. Progress and transfer reports are also
 * driven directly, without a thread.
 */
#include "app/tasks.h"
#include "support/running_app.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace morvane {
namespace {

// Holds task threads until the test lets them go; shared with them, so it outlives them.
struct Gate {
    // The condition guards against spurious wakeups and lets a thread that arrives after release()
    // pass at once, since `open` is not set back.
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release() {
        {
            // Changing `open` under the mutex keeps a waiter from missing the notification between
            // its check and its sleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> started{0};
    std::atomic<int> repaints{0};
};

// Everything is captured by value because the thread may outlive the test body that started it.
std::function<void()> gated_job(std::shared_ptr<Gate> gate, Shared<TaskMap> tasks, std::string id) {
    return [gate, tasks, id] {
        ++gate->started;
        gate->wait();
        finish_task(tasks, id, TaskMessage::done(id + " fini"), [gate] { ++gate->repaints; });
    };
}

TEST(AppTasks, OneRunningTaskPerAppAndOthersInParallel) {
    Shared<TaskMap> tasks;
    auto gate = std::make_shared<Gate>();
    const std::string a = "com.quelbrin.a", b = "com.quelbrin.b";
    EXPECT_TRUE(start_app_task(tasks, a, label_installing, gated_job(gate, tasks, a)));
    // The second start for the same id is refused while the first job is held at the gate, and the
    // first label stays.
    EXPECT_FALSE(start_app_task(tasks, a, label_updating, gated_job(gate, tasks, a)));
    EXPECT_TRUE(start_app_task(tasks, b, label_tidying, gated_job(gate, tasks, b)));
    EXPECT_EQ(task_of(tasks, a), TaskMessage::running(label_installing));
    EXPECT_EQ(task_of(tasks, b), TaskMessage::running(label_tidying));
    EXPECT_TRUE(any_task_running(tasks));
    EXPECT_TRUE(collect_finished_tasks(tasks).empty());

    gate->release();
    // Both threads end and ask for a repaint; a thread that never ends fails the test.
    ASSERT_TRUE(testing::eventually([&] { return gate->repaints >= 2; }));
    EXPECT_EQ(gate->repaints, 2);
    // Three starts, two jobs run: the refused one was not queued for later.
    EXPECT_EQ(gate->started, 2);
    EXPECT_FALSE(any_task_running(tasks));
    EXPECT_EQ(collect_finished_tasks(tasks).size(), 2u);
    EXPECT_EQ(tasks.with([](const TaskMap& map) { return map.size(); }), 0u); // Done entries leave
}

TEST(AppTasks, FailedStaysUntilTheNextStartReplacesIt) {
    Shared<TaskMap> tasks;
    const std::string a = "com.quelbrin.a";
    // No task was started for this id: finishing alone creates the entry, here with an empty
    // repaint request.
    finish_task(tasks, a, TaskMessage::failed("copie impossible : disque plein"), {});
    // Repeated collection stands for successive frames; a failure is returned again and again,
    // where a success leaves the map once collected.
    for (int frame = 0; frame < 3; ++frame) {
        const auto finished = collect_finished_tasks(tasks);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].message, TaskMessage::failed("copie impossible : disque plein"));
    }
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(start_app_task(tasks, a, label_installing, gated_job(gate, tasks, a)));
    EXPECT_EQ(task_of(tasks, a), TaskMessage::running(label_installing));
    report_progress(tasks, a, label_updating, {});
    EXPECT_EQ(task_of(tasks, a), TaskMessage::running(label_updating));
    // Nothing waits for the thread here; its own copies keep the gate and the map alive.
    gate->release();
}

TEST(AppTasks, TransferProgressShowsOnlyWhileDownloading) {
    Shared<TaskMap> tasks;
    const std::string a = "com.quelbrin.a";
    int repaints = 0;
    const RepaintRequest repaint = [&repaints] { ++repaints; };

    report_transfer(tasks, a, {10, 100}, repaint); // no task: nothing to show it on
    EXPECT_EQ(task_of(tasks, a), std::nullopt);

    report_progress(tasks, a, label_downloading, {});
    report_transfer(tasks, a, {40, 100}, repaint);
    EXPECT_EQ(task_of(tasks, a)->progress, (TransferProgress{40, 100}));
    EXPECT_EQ(repaints, 1);

    report_progress(tasks, a, label_installing, {}); // the download is over
    EXPECT_EQ(task_of(tasks, a), TaskMessage::running(label_installing));
    report_transfer(tasks, a, {100, 100}, repaint); // a late report changes nothing
    EXPECT_EQ(task_of(tasks, a), TaskMessage::running(label_installing));
    // Of three transfer reports, the one made during the download asked for a repaint; the early
    // and the late one did not.
    EXPECT_EQ(repaints, 1);
}

} // namespace
} // namespace morvane
