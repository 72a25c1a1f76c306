#include "app/window/batch_summary.h"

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

} // namespace
} // namespace morvane
