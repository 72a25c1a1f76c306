// The window's self-service as one user of a managed Mac lives it, for the tests that run it as
// that user (never as the superuser): "Demander …" on a card, then the installed scan's look at
// the agent's answers until this request's comes, and what the card then shows.
//
//     self_service_window BUNDLE ACTION SECONDS
//
// Prints "demande : ID" once the request is left (or "refusée : TEXT"), then, when the answer
// came within SECONDS, "carte : TEXT" (the card's status) and "ligne : TEXT" (the bottom line).
// Exit status: 0 answered, 1 no request left, 2 no answer in time.
#include "app/window/administrator_requests.h"
#include "base/system_folders.h"
#include "ui/model/card_model.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

using namespace morvane;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage : self_service_window BUNDLE ACTION SECONDS\n");
        return 64;
    }
    if (const char* root = std::getenv("MORVANE_TEST_SYSTEM_ROOT"); root && *root) {
        set_system_root(root);
    }
    const std::optional<RequestedAction> action = action_of_word(argv[2]);
    if (!action) {
        return 64;
    }
    App app;
    app.managed.updates_by_administrator = true;
    AppEntry entry;
    entry.bundle_id = argv[1];
    entry.name = "App";
    entry.version = "1.0";
    app.apps = {entry};

    ask_administrator(app, entry, *action, std::time(nullptr));
    const auto asked = app.asked.find(entry.bundle_id);
    if (asked == app.asked.end()) {
        std::printf("refusée : %s\n", app.status ? app.status->text.c_str() : "");
        return 1;
    }
    std::printf("demande : %s\n", asked->second.request_id.c_str());
    std::fflush(stdout);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    while (!app.asked.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        collect_answers(app);
    }
    if (!app.asked.empty()) {
        return 2;
    }
    ui::AdministeredApp administered;
    if (const auto answer = app.answers.find(entry.bundle_id); answer != app.answers.end()) {
        administered.answer = answer->second;
    }
    const ui::CardModel card =
        ui::card_model(entry, {}, std::nullopt, default_install_dir(), false, false, administered);
    std::printf("carte : %s\nligne : %s\n", card.status_text.c_str(),
                app.status ? app.status->text.c_str() : "");
    return 0;
}
