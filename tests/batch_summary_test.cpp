#include "app/window/app_state.h"
#include "app/window/batch_summary.h"
#include "app/window/install_actions.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Kind = TaskMessage::Kind;

// "Tout installer" and "Tout mettre à jour" end with one line: how many went through, and each
// failure with its cause in a few words.
TEST(BatchSummary, OneLineSaysHowManyWentThroughAndWhichFailedWhy) {
    struct Case {
        bool updates;
        std::vector<BatchEnd> ends;
        bool ok;
        std::string text;
    };
    const BatchEnd done{"Chutiers", Kind::Done, "Chutiers installée."};
    const BatchEnd full{"Proxys", Kind::Failed,
                        "copie impossible : ditto: /A/Proxys.app: disque plein — libérer de la "
                        "place, puis recommencer."};
    const BatchEnd server{"Timecode", Kind::Failed,
                          "Serveur Morvane : réponse HTTP 500 à la demande de l'archive, qui "
                          "n'est pas encore publiée."};
    const BatchEnd open{"Rushes", Kind::Deferred, "Rushes : mise à jour à sa fermeture."};
    const Case cases[] = {
        {false, std::vector<BatchEnd>(7, done), true, "7 apps installées"},
        {true, {done}, true, "1 app mise à jour"},
        {false,
         {done, done, done, done, done, done, full},
         false,
         "6 apps installées, 1 échec : Proxys (disque plein)."},
        {true,
         {full, server},
         false,
         "Aucune app mise à jour, 2 échecs : Proxys (disque plein), Timecode (Serveur Morvane : "
         "réponse HTTP 500 à la demande de l'archi…)."},
        {true, {done, open}, true, "1 app mise à jour, 1 différée."},
    };
    for (const Case& c : cases) {
        const BatchSummary summary = batch_summary(c.updates, c.ends);
        EXPECT_EQ(summary.ok, c.ok) << c.text;
        EXPECT_EQ(summary.text, c.text);
    }
}

// The line sums up what the frames saw end: a task that ends between the frame's look at the
// tasks and the summing up waits for the next frame, or the line would leave it out and its own
// line would then replace the summary.
TEST(BatchSummary, WaitsForTheFrameThatSeesTheLastTaskEnd) {
    App app;
    app.batch = App::BatchRun{.apps = {{"com.quelbrin.un", "Un"},
                                       {"com.quelbrin.deux", "Deux"},
                                       {"com.quelbrin.annulee", "Annulée"}}};
    app.tasks.with([](TaskMap& tasks) {
        tasks.insert_or_assign("com.quelbrin.un", TaskMessage::done("Un 1.0 installée."));
        tasks.insert_or_assign("com.quelbrin.deux", TaskMessage::running("Installation…"));
    });
    conclude_batch(app, collect_finished_tasks(app.tasks));
    EXPECT_TRUE(app.batch.has_value());

    // "Deux" ends after the frame collected the tasks, before it sums up.
    const std::vector<FinishedTask> seen = collect_finished_tasks(app.tasks);
    app.tasks.with([](TaskMap& tasks) {
        tasks.insert_or_assign(
            "com.quelbrin.deux",
            TaskMessage::failed(
                "copie impossible : disque plein — libérer de la place, puis recommencer."));
    });
    conclude_batch(app, seen);
    EXPECT_TRUE(app.batch.has_value());
    EXPECT_FALSE(app.status.has_value());

    conclude_batch(app, collect_finished_tasks(app.tasks));
    EXPECT_FALSE(app.batch.has_value());
    ASSERT_TRUE(app.status.has_value());
    EXPECT_EQ(app.status->text, "1 app installée, 1 échec : Deux (disque plein).");
}

} // namespace
} // namespace morvane
