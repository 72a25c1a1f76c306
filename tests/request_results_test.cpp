// The agent writes what came of each action in its record, and the users' windows read it back:
// one type and one table of words on both sides.
#include "install/requests.h"
#include "support/isolated_test.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace morvane {
namespace {

class RequestResultsTest : public testing::IsolatedTest {};

TEST_F(RequestResultsTest, WhatTheAgentWritesTheWindowReadsBackWordForWord) {
    const std::pair<RequestResult, const char*> words[] = {
        {RequestResult::Done, "fait"},        {RequestResult::Failed, "echec"},
        {RequestResult::Deferred, "differe"}, {RequestResult::NothingToDo, "rien_a_faire"},
        {RequestResult::Planned, "prevu"},
    };
    const fs::path record = root() / "etat.json";
    RequestOutcomes written;
    RequestAnswers answers;
    const std::int64_t now = std::time(nullptr);
    char identity = '0';
    for (const auto& [result, word] : words) {
        const std::string app = std::string("com.quelbrin.") + word;
        written[app] = {"installer", result, "texte", now};
        answers[std::string(31, 'a') + identity++] = {app, 501, written[app]};
    }
    ASSERT_TRUE(record_outcomes(record, written, answers));
    const OutcomeRecord read = read_outcome_record(record);
    EXPECT_EQ(read.apps, written);
    EXPECT_EQ(read.requests, answers);
    const nlohmann::json file = nlohmann::json::parse(testing::read_text(record));
    for (const auto& [result, word] : words) {
        EXPECT_EQ(file["apps"][std::string("com.quelbrin.") + word]["resultat"], word);
        EXPECT_EQ(result_of_word(word), result);
    }

    // A word of no table (a later agent's, a hand's) is not taken for another result.
    nlohmann::json changed = file;
    changed["apps"]["com.quelbrin.fait"]["resultat"] = "réussi";
    testing::write_text(record, changed.dump());
    const OutcomeRecord guarded = read_outcome_record(record);
    EXPECT_FALSE(guarded.apps.contains("com.quelbrin.fait"));
    EXPECT_TRUE(guarded.apps.contains("com.quelbrin.echec"));
}

} // namespace
} // namespace morvane
