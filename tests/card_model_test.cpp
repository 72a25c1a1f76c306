/*
 * Checks the pure functions that turn an app's state into what its card shows. Most tests build an
 * offered app, a map of installed copies keyed by bundle id and perhaps a task or an agent's
 * answer, pass them to card_model, then compare the status, colour, controls, menu, tooltip or
 * border it gives back. The rest check the functions around it: failure texts, the questions about
 * open apps, download captions and pace, and the grid's measures. The cases sit in tables whose
 * first or most telling text is printed on failure, so a broken rule names its case. The expected
 * strings are exact, down to spaces and punctuation, so a change of wording has to be made here
 * too.
 */
#include "app/paths.h"
#include "app/transfer_text.h"
#include "base/system_folders.h"
#include "support/isolated_test.h"
#include "ui/model/card_model.h"
#include "ui/model/deadline_question.h"
#include "ui/palette.h"

namespace morvane::ui {
namespace {

using Control = CardControl;
using Item = MenuItem;

// For the tests that ask for the install folders, home() or root(). Those that work on plain
// values alone use TEST and need no fixture.
class CardModelTest : public testing::IsolatedTest {};

// An app the source folder offers.
AppEntry entry(std::string id, std::string version) {
    // The id given here must be the key used in the installed map, or card_model finds no copy and
    // the card reads "non installée".
    AppEntry e;
    e.name = "Outil";
    e.bundle_id = std::move(id);
    e.version = std::move(version);
    // A path in the source folder, with no online files, makes this an offer from the folder. A
    // test about the server's offers has to clear it and set `online` instead.
    e.app_path = "/Volumes/NEXIS/Morvane Tools/Outil.app";
    return e;
}

TEST_F(CardModelTest, StatusControlsAndMenuFollowTheAppsState) {
    const fs::path install_dir = default_install_dir();
    // The same bundle name in two places: the copy in the install folder is where it belongs, the
    // one in the applications folder is a stray. Only the path tells them apart, and it is what
    // brings Tidy and TidyIntoSuite.
    const fs::path suite_copy = install_dir / "Outil.app";
    const fs::path stray_copy = applications_dir() / "Outil.app";
    // Both `controls` and `menu` are compared as vectors, so their order counts as much as their
    // content. The last control is normally the one the card is there for, which main_control
    // relies on.
    struct Case {
        const char* what;
        std::string source_version;
        std::optional<InstalledApp> installed;
        std::optional<TaskMessage> task;
        std::string status;
        std::uint32_t status_colour;
        std::vector<Control> controls;
        std::vector<Item> menu;
    };
    // Versions compare number by number: 1.9 → 1.10 is an update, though as text "1.10" sorts
    // before "1.9". Reinstall is offered when there is no update to make, including over a newer
    // copy, since this offer comes from the source folder. A running task takes away the menu and
    // the buttons but leaves the version status, and a download keeps Cancel alone.
    const Case cases[] = {
        {"not installed",
         "1.2",
         std::nullopt,
         std::nullopt,
         "1.2 · non installée",
         palette::secondary_text,
         {Control::Install},
         {}},
        {"up to date",
         "1.2",
         InstalledApp{suite_copy, "1.2"},
         std::nullopt,
         "1.2 · à jour",
         palette::success,
         {Control::Menu, Control::Open},
         {Item::Reveal, Item::Reinstall, Item::Uninstall}},
        {"update available",
         "1.10",
         InstalledApp{suite_copy, "1.9"},
         std::nullopt,
         "1.9 → 1.10",
         palette::accent,
         {Control::Menu, Control::Open, Control::Update},
         {Item::Reveal, Item::Uninstall}},
        {"installed copy newer",
         "1.0",
         InstalledApp{suite_copy, "2.0"},
         std::nullopt,
         "2.0 (source : 1.0)",
         palette::success,
         {Control::Menu, Control::Open},
         {Item::Reveal, Item::Reinstall, Item::Uninstall}},
        {"stray",
         "1.2",
         InstalledApp{stray_copy, "1.2"},
         std::nullopt,
         "1.2 · à jour",
         palette::success,
         {Control::Menu, Control::Open, Control::Tidy},
         {Item::Reveal, Item::Reinstall, Item::TidyIntoSuite, Item::Uninstall}},
        {"stray with update: no tidy button, still in the menu",
         "1.3",
         InstalledApp{stray_copy, "1.2"},
         std::nullopt,
         "1.2 → 1.3",
         palette::accent,
         {Control::Menu, Control::Open, Control::Update},
         {Item::Reveal, Item::TidyIntoSuite, Item::Uninstall}},
        {"failed task on an installed app: the log first in its menu",
         "1.2",
         InstalledApp{suite_copy, "1.2"},
         TaskMessage::failed("copie impossible : disque plein"),
         "échec",
         palette::error,
         {Control::Menu, Control::Open},
         {Item::ShowLog, Item::Reveal, Item::Reinstall, Item::Uninstall}},
        {"failed first install: a menu for the log",
         "1.2",
         std::nullopt,
         TaskMessage::failed("copie impossible : disque plein"),
         "échec",
         palette::error,
         {Control::Menu, Control::Install},
         {Item::ShowLog}},
        {"running task: no control, the version status stays",
         "1.2",
         std::nullopt,
         TaskMessage::running(label_installing),
         "1.2 · non installée",
         palette::secondary_text,
         {},
         {}},
        {"downloading: only its cancel",
         "1.3",
         InstalledApp{suite_copy, "1.2"},
         TaskMessage::running(label_downloading),
         "1.2 → 1.3",
         palette::accent,
         {Control::Cancel},
         {}},
    };
    for (const Case& c : cases) {
        // A fresh map for each case, left empty when the app is not installed: absence from the
        // map is what card_model reads as "not installed".
        InstalledMap installed;
        if (c.installed) {
            installed["com.quelbrin.outil"] = *c.installed;
        }
        // The last argument is whether the card is hovered. It is false here because only the
        // border is checked against it, in its own test.
        const CardModel card = card_model(entry("com.quelbrin.outil", c.source_version), installed,
                                          c.task, install_dir, false);
        EXPECT_EQ(card.status_text, c.status) << c.what;
        EXPECT_EQ(card.status_colour, c.status_colour) << c.what;
        EXPECT_EQ(card.controls, c.controls) << c.what;
        EXPECT_EQ(card.menu, c.menu) << c.what;
    }
}

// What the catalogue offers this station, and why, is on the card: a ring's version, a pin, the
// way back from a withdrawn version; an offer that cannot be had is said, with nothing to
// install; a server's older version is never reinstalled over a newer copy.
TEST_F(CardModelTest, TheStationsOfferIsSaidWithItsReason) {
    // In the install folder, so that no case gains a tidy entry and the differences come from the
    // offer alone.
    const fs::path copy = default_install_dir() / "Outil.app";
    // `failure` is optional because an offer that cannot be had is a state of its own: its text
    // replaces the version status, and neither Install nor Update is shown.
    struct Case {
        const char* what;
        std::string offered;
        std::optional<std::string> installed;
        std::string note;
        bool goes_back;
        std::optional<std::string> failure;
        std::string status;
        std::vector<Control> controls;
        std::vector<Item> menu;
    };
    // A lower offered version means two different things. With `goes_back` set, 2.4 → 2.3 is a
    // change to make and gets GoBack. Without it, 2.3 facing an offer of 2.2 is just a newer copy,
    // which reads "2.3 (source : 2.2)" and has neither an update nor Reinstall. The note, when
    // there is one, follows the status in brackets.
    const Case cases[] = {
        {"a ring's version",
         "2.4",
         "2.3",
         "pilote",
         false,
         {},
         "2.3 → 2.4 (pilote)",
         {Control::Menu, Control::Open, Control::Update},
         {Item::Reveal, Item::Uninstall}},
        {"back from a withdrawn version",
         "2.3",
         "2.4",
         "2.4 retirée par l'éditeur",
         true,
         {},
         "2.4 → 2.3 (2.4 retirée par l'éditeur)",
         {Control::Menu, Control::Open, Control::GoBack},
         {Item::Reveal, Item::Uninstall}},
        {"at the pin",
         "2.2",
         "2.2",
         "épinglée à 2.2 par l'administrateur",
         false,
         {},
         "2.2 · à jour (épinglée à 2.2 par l'administrateur)",
         {Control::Menu, Control::Open},
         {Item::Reveal, Item::Reinstall, Item::Uninstall}},
        {"an older offer without a signed reason",
         "2.2",
         "2.3",
         "",
         false,
         {},
         "2.3 (source : 2.2)",
         {Control::Menu, Control::Open},
         {Item::Reveal, Item::Uninstall}},
        {"a pin the catalogue does not list",
         "2.3",
         std::nullopt,
         "",
         false,
         "la version 1.9 épinglée par l'administrateur n'est pas proposée par le catalogue.",
         "la version 1.9 épinglée par l'administrateur n'est pas proposée par le catalogue.",
         {Control::Menu},
         {Item::ShowLog}},
    };
    for (const Case& c : cases) {
        AppEntry offer = entry("com.quelbrin.outil", c.offered);
        // These two lines turn the folder's offer into a server's. Left as a folder offer, the
        // older version without a reason would be expected to keep Reinstall, as "installed copy
        // newer" does in the test above.
        offer.app_path.clear();
        offer.online = OnlineFiles{};
        offer.offer_note = c.note;
        offer.goes_back = c.goes_back;
        offer.offer_failure = c.failure;
        InstalledMap installed;
        if (c.installed) {
            installed["com.quelbrin.outil"] = InstalledApp{copy, *c.installed};
        }
        const CardModel card =
            card_model(offer, installed, std::nullopt, default_install_dir(), false);
        EXPECT_EQ(card.status_text, c.status) << c.what;
        EXPECT_EQ(card.controls, c.controls) << c.what;
        EXPECT_EQ(card.menu, c.menu) << c.what;
    }
}

// A failed card shows the cause it names in French on its own lines, with what to do; a text
// naming no cause is shown whole. The status's tooltip keeps the whole text and points at the
// log.
TEST(FailureCause, TheCardSaysTheCauseAndHoverTheWholeText) {
    struct Case {
        std::string failure;
        std::string line;
    };
    // The first text loses "copie impossible", the tool's name and the path: what is left starts
    // at the known cause, gets a capital and keeps the advice after the dash. The second has no
    // advice, so the cause stands alone. The last two must come through unchanged, though
    // "connexion refusée" looks like a system cause.
    const Case cases[] = {
        {"copie impossible : ditto: /Volumes/X/Outil.app: volume en lecture seule — choisir un "
         "autre dossier d'installation.",
         "Volume en lecture seule — choisir un autre dossier d'installation."},
        {"Outil : verrou impossible dans /A : permission refusée", "Permission refusée."},
        {"Serveur Morvane : réponse HTTP 500.", "Serveur Morvane : réponse HTTP 500."},
        // The server's stop said as the station tool says it, not cut to its system words.
        {"Serveur Morvane : connexion refusée (serveur arrêté ? réessayer plus tard).",
         "Serveur Morvane : connexion refusée (serveur arrêté ? réessayer plus tard)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_cause_line(c.failure), c.line) << c.failure;
        const std::string tooltip = failure_tooltip(c.failure);
        // The whole text must come first, followed by a blank line, so that the hint about the log
        // is never taken for part of the error.
        EXPECT_TRUE(tooltip.starts_with(c.failure + "\n\n")) << tooltip;
        EXPECT_NE(tooltip.find("« Afficher le journal »"), std::string::npos) << tooltip;
    }
}

// Where the administrator installs the apps, a card asks the agent and never installs, updates,
// tidies or uninstalls itself; it says what was asked, then what the agent answered.
TEST_F(CardModelTest, AnAdministeredCardAsksTheAgentAndSaysItsAnswer) {
    const fs::path install_dir = default_install_dir();
    // Older than the 1.10 offered below, so this copy has an update to ask for. The other one is
    // already at 1.10 and in the wrong folder, which isolates the rule that an administered card
    // offers no tidying.
    const InstalledApp older{install_dir / "Outil.app", "1.9"};
    const InstalledApp elsewhere{applications_dir() / "Outil.app", "1.10"};
    // An answer from the agent has a result and a text. The text becomes the card's status as it
    // stands, and the result picks the colour: error for Failed, accent for Deferred.
    const RequestOutcome failed{"mettre-a-jour", RequestResult::Failed, "disque plein", 10};
    const RequestOutcome deferred{"mettre-a-jour", RequestResult::Deferred,
                                  "mise à jour différée, ouverte par marie.", 10};
    struct Case {
        const char* what;
        std::optional<InstalledApp> installed;
        // An empty value still means an administered app, with nothing asked and nothing answered.
        // It is the presence of this argument that turns Install into AskInstall; the other tests
        // leave it out or pass std::nullopt.
        AdministeredApp administered;
        std::string status;
        std::uint32_t status_colour;
        std::vector<Control> controls;
        std::vector<Item> menu;
    };
    // A request that waits for its answer removes what could be asked a second time: the install
    // card has no control left, and the update card loses both AskUpdate and AskUninstall but can
    // still open and reveal the app. Once the agent has failed or put the update off, AskUpdate is
    // back so the user can try again.
    const Case cases[] = {
        {"not installed",
         std::nullopt,
         {},
         "1.10 · non installée",
         palette::secondary_text,
         {Control::AskInstall},
         {}},
        {"its install asked",
         std::nullopt,
         {RequestedAction::Install, std::nullopt},
         "installation demandée",
         palette::secondary_text,
         {},
         {}},
        {"an update offered",
         older,
         {},
         "1.9 → 1.10",
         palette::accent,
         {Control::Menu, Control::Open, Control::AskUpdate},
         {Item::Reveal, Item::AskUninstall}},
        {"its update asked",
         older,
         {RequestedAction::Update, std::nullopt},
         "mise à jour demandée",
         palette::secondary_text,
         {Control::Menu, Control::Open},
         {Item::Reveal}},
        {"the agent failed",
         older,
         {std::nullopt, failed},
         "disque plein",
         palette::error,
         {Control::Menu, Control::Open, Control::AskUpdate},
         {Item::Reveal, Item::AskUninstall}},
        {"another user has it open",
         older,
         {std::nullopt, deferred},
         "mise à jour différée, ouverte par marie.",
         palette::accent,
         {Control::Menu, Control::Open, Control::AskUpdate},
         {Item::Reveal, Item::AskUninstall}},
        {"installed elsewhere: no tidying",
         elsewhere,
         {},
         "1.10 · à jour",
         palette::success,
         {Control::Menu, Control::Open},
         {Item::Reveal, Item::AskUninstall}},
    };
    for (const Case& c : cases) {
        InstalledMap installed;
        if (c.installed) {
            installed["com.quelbrin.outil"] = *c.installed;
        }
        const CardModel card = card_model(entry("com.quelbrin.outil", "1.10"), installed,
                                          std::nullopt, install_dir, false, false, c.administered);
        EXPECT_EQ(card.status_text, c.status) << c.what;
        EXPECT_EQ(card.status_colour, c.status_colour) << c.what;
        EXPECT_EQ(card.controls, c.controls) << c.what;
        EXPECT_EQ(card.menu, c.menu) << c.what;
        // The last control is expected as the main one in each case because no administered card
        // has Tidy, the control that main_control passes over. An empty list gives no main
        // control.
        EXPECT_EQ(main_control(card.controls),
                  c.controls.empty() ? std::nullopt : std::optional(c.controls.back()))
            << c.what;
    }
}

// An update the agent put off while the app is open says, on the card, that it waits and by
// when; within the notice before the deadline, the window asks this user, once a notice, if the
// app is open here.
TEST_F(CardModelTest, AWaitingUpdateSaysByWhenAndTheNoticeAsksOnce) {
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    constexpr std::int64_t now = 1'798'965'000; // Sunday 3 January 2027, 09:30 in Paris
    // The weekday and hours expected below are local times, so they depend on the time zone set at
    // the start of the test.
    const fs::path install_dir = default_install_dir();
    const InstalledMap installed{{"com.quelbrin.outil", {install_dir / "Outil.app", "1.9"}}};
    // No deadline is set on this one, so the card can only say that the update waits for the app
    // to close.
    const PendingUpdate waits{"Outil", "1.10", now - 3600};
    PendingUpdate with_deadline = waits;
    // The deadline is when the notice starts, not when the app is closed: Thursday 18:45 plus the
    // 15 minutes of `notice_minutes` gives the "au plus tard jeudi 19:00" the card must show.
    with_deadline.deadline = now + 4 * 86400 + 9 * 3600 + 15 * 60; // Thursday 18:45
    PendingUpdate overdue = with_deadline;
    // The deadline is still set here, so this case shows that `overdue` wins over it: the card no
    // longer gives an hour.
    overdue.overdue = true;
    struct Case {
        PendingUpdate pending;
        std::string status;
    };
    const Case cases[] = {
        {waits, "1.10 en attente : à sa fermeture"},
        {with_deadline, "1.10 en attente : à sa fermeture, au plus tard jeudi 19:00"},
        {overdue, "1.10 en attente : échéance passée, à sa fermeture"},
    };
    for (const Case& c : cases) {
        const AdministeredApp administered{.pending = c.pending, .notice_minutes = 15, .now = now};
        const CardModel card = card_model(entry("com.quelbrin.outil", "1.10"), installed,
                                          std::nullopt, install_dir, false, true, administered);
        EXPECT_EQ(card.status_text, c.status);
        EXPECT_EQ(card.status_colour, palette::accent);
    }

    PendingUpdate noticed = with_deadline;
    // Ten minutes after 09:30, hence the 09:40 in the question. The end of the notice also
    // identifies it: an answer is remembered as the bundle id with this time.
    noticed.notice_ends = now + 600;
    const PendingUpdates pending{{"com.quelbrin.outil", noticed},
                                 {"com.quelbrin.autre", with_deadline}};
    // Both apps are open, so the missing notice is the sole reason why the second one is not asked
    // about.
    const std::unordered_set<std::string> open{"com.quelbrin.outil", "com.quelbrin.autre"};
    const std::optional<DeadlineQuestion> asked = deadline_question(pending, open, {}, now);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->bundle_id, "com.quelbrin.outil") << "only the one whose notice runs";
    EXPECT_EQ(asked->text, "Outil sera fermée à 09:40 pour passer à la 1.10 : enregistrez votre "
                           "travail.");
    // The remembered time equals the current notice's end, which marks this notice as answered. In
    // the next check it is an earlier one, now - 900, so the answer belongs to a past notice and
    // the question comes back.
    EXPECT_FALSE(deadline_question(pending, open, {{"com.quelbrin.outil", now + 600}}, now))
        << "answered: not asked again within that notice";
    EXPECT_TRUE(deadline_question(pending, open, {{"com.quelbrin.outil", now - 900}}, now))
        << "a new notice asks again";
    EXPECT_FALSE(deadline_question(pending, {"com.quelbrin.autre"}, {}, now))
        << "not open for this user";
    // The bound is exclusive: at now + 600, the very second the notice ends, there is nothing left
    // to ask.
    EXPECT_FALSE(deadline_question(pending, open, {}, now + 600)) << "the notice is over";
}

// What a version brings is offered in the menu, and read on hover of the version change.
// An update the user left for the app's closing says so on the card, until it starts.
TEST_F(CardModelTest, AnUpdateWaitingForItsAppToCloseSaysSo) {
    const fs::path install_dir = default_install_dir();
    const AppEntry offered = entry("com.quelbrin.outil", "2.0");
    const auto card = [&](const std::string& installed, const std::optional<TaskMessage>& task) {
        const InstalledMap map{{"com.quelbrin.outil", {install_dir / "Outil.app", installed}}};
        // The last argument says that the user left the update for the app's closing. It stays
        // true in all the calls below, so the changes in status come from the installed version
        // and the task alone.
        return card_model(offered, map, task, install_dir, false, true, std::nullopt, true);
    };
    EXPECT_EQ(card("1.0", std::nullopt).status_text, "mise à jour à sa fermeture");
    EXPECT_EQ(card("1.0", std::nullopt).status_colour, palette::accent);
    // A running update takes precedence over the wait and brings back the version change. The flag
    // does not have to be cleared first, nor once the copy has reached 2.0, as the next check
    // shows.
    EXPECT_EQ(card("1.0", TaskMessage::running(label_updating)).status_text, "1.0 → 2.0");
    EXPECT_EQ(card("2.0", std::nullopt).status_text, "2.0 · à jour") << "nothing left to wait for";
    EXPECT_EQ(at_close_label(1), "À sa fermeture");
    EXPECT_EQ(at_close_label(3), "À leur fermeture");
}

TEST_F(CardModelTest, WhatsNewIsInTheMenuAndOnTheVersionChange) {
    const fs::path install_dir = default_install_dir();
    AppEntry offered = entry("com.quelbrin.outil", "2.3.1");
    // Two lines on purpose: the tooltip must keep the line break after its own heading.
    offered.whats_new = "Export plus rapide.\nCorrige les sous-titres.";
    const InstalledMap older{{"com.quelbrin.outil", {install_dir / "Outil.app", "2.2"}}};
    const CardModel update = card_model(offered, older, std::nullopt, install_dir, false);
    // WhatsNew comes before Reveal. The menu has it whether or not there is an update, whereas the
    // tooltip needs a version change to sit on: with 2.3.1 on both sides it is empty.
    EXPECT_EQ(update.menu, (std::vector<Item>{Item::WhatsNew, Item::Reveal, Item::Uninstall}));
    EXPECT_EQ(update.status_tooltip,
              "Nouveautés de la version 2.3.1 :\nExport plus rapide.\nCorrige les sous-titres.");

    const InstalledMap same{{"com.quelbrin.outil", {install_dir / "Outil.app", "2.3.1"}}};
    const CardModel current = card_model(offered, same, std::nullopt, install_dir, false);
    EXPECT_EQ(current.menu.front(), Item::WhatsNew);
    EXPECT_EQ(current.status_tooltip, "") << "no version change to hover";

    // Without a text there must be neither a menu entry nor a heading over nothing in the tooltip,
    // even though 2.2 → 2.3.1 is still an update.
    offered.whats_new.clear();
    EXPECT_EQ(card_model(offered, older, std::nullopt, install_dir, false).status_tooltip, "");
    EXPECT_EQ(card_model(offered, older, std::nullopt, install_dir, false).menu.front(),
              Item::Reveal);
}

// The question before quitting open apps names them all, in French's number.
TEST(OpenAppsQuestion, NamesEveryOpenApp) {
    // One name takes the singular throughout, verb and pronouns. Two are joined by "et", and from
    // three on commas come before the last "et".
    EXPECT_EQ(open_apps_question({"Chutiers"}),
              "Chutiers est ouverte : la quitter pour la mettre à jour ?");
    EXPECT_EQ(open_apps_question({"Chutiers", "Proxys"}),
              "Chutiers et Proxys sont ouvertes : les quitter pour les mettre à jour ?");
    EXPECT_EQ(open_apps_question({"Chutiers", "Proxys", "Timecode"}),
              "Chutiers, Proxys et Timecode sont ouvertes : les quitter pour les mettre à jour ?");
    EXPECT_EQ(open_apps_note(1),
              "Elle rouvrira une fois à jour ; son travail en cours reste à enregistrer.");
    EXPECT_EQ(open_apps_note(2),
              "Elles rouvriront une fois à jour ; leur travail en cours reste à enregistrer.");
    // The second argument is for an app open from elsewhere that is about to be installed. It
    // changes the verb, and with it the elision: "l'installer", where the update says "la mettre à
    // jour".
    EXPECT_EQ(open_apps_question({"Chutiers (depuis /Volumes/NEXIS)"}, true),
              "Chutiers (depuis /Volumes/NEXIS) est ouverte : la quitter pour "
              "l'installer ?");
    EXPECT_EQ(open_apps_note(1, true),
              "Elle rouvrira une fois installée ; son travail en cours reste à enregistrer.");
}

// The keyboard lands on the control the card is there for.
TEST(CardControls, TheMainControlIsTheCardsPurpose) {
    using C = std::vector<Control>;
    // The main control is the last of the list, except Tidy: a stray app is there to be opened, so
    // Open is chosen before it. An empty list, as a card has while its task runs, must give
    // nothing rather than read past the end.
    EXPECT_EQ(main_control(C{Control::Menu, Control::Open, Control::Update}), Control::Update);
    EXPECT_EQ(main_control(C{Control::Menu, Control::Open, Control::Tidy}), Control::Open);
    EXPECT_EQ(main_control(C{Control::Install}), Control::Install);
    EXPECT_EQ(main_control(C{Control::Cancel}), Control::Cancel);
    EXPECT_EQ(main_control(C{}), std::nullopt);
}

TEST_F(CardModelTest, BorderIsAmberForUpdatesEvenWhenHovered) {
    InstalledMap installed{{"com.quelbrin.outil", {default_install_dir() / "Outil.app", "1.0"}}};
    // The installed copy stays at 1.0, so the version passed here decides: 2.0 is an update, 1.0
    // is not.
    const auto border = [&](const std::string& version, bool hovered) {
        return card_model(entry("com.quelbrin.outil", version), installed, std::nullopt,
                          default_install_dir(), hovered)
            .border;
    };
    // Straight alpha: the renderer blends the amber itself, 70 % over what lies below.
    EXPECT_EQ(border("2.0", true), (Rgba{0xF5, 0xB3, 0x42, 0xB3}));
    // The same amber as when hovered: an update hides the hover effect. Without one, the two greys
    // below differ, the lighter being the hovered card.
    EXPECT_EQ(border("2.0", false), (Rgba{0xF5, 0xB3, 0x42, 0xB3}));
    EXPECT_EQ(border("1.0", true), (Rgba{0x4A, 0x4A, 0x56, 0xFF}));
    EXPECT_EQ(border("1.0", false), (Rgba{0x34, 0x34, 0x3E, 0xFF}));
}

TEST_F(CardModelTest, InPlaceDependsOnWhichAppItIs) {
    const AppEntry launcher = entry(std::string(launcher_bundle_id), "1.5.0");
    const AppEntry tool = entry("com.quelbrin.outil", "1.0");
    // The trailing slash is wanted: compared as plain text, "Outils/" and "Outils" would differ
    // and a well-placed tool would be called a stray.
    const fs::path install_dir = root() / "Outils/";
    struct Case {
        // A reference, so `launcher` and `tool` must outlive the table; a temporary AppEntry
        // written in a case would not be kept alive for the loop.
        const AppEntry& app;
        fs::path folder;
        bool in_place;
    };
    // The launcher and the tools have opposite places: the applications folder suits the first and
    // not the second. For a tool, the folder in the settings counts, and so does
    // "Applications/Morvane Tools" in the home folder, but the default folder does not once the
    // setting names another.
    const Case cases[] = {
        {launcher, applications_dir(), true},
        {launcher, home() / "Applications", true},
        {launcher, default_install_dir(), false},
        {tool, root() / "Outils", true}, // the setting, written with a trailing slash
        {tool, home() / "Applications/Morvane Tools", true},
        {tool, applications_dir(), false},
        {tool, default_install_dir(), false}, // not the setting
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_in_place(c.app, InstalledApp{c.folder / "X.app", "1"}, install_dir,
                              RunScope::user()),
                  c.in_place)
            << c.app.bundle_id << " in " << c.folder;
    }
    // With no copy installed there is nothing to move, so the answer is true and no tidying is
    // offered.
    EXPECT_TRUE(is_in_place(tool, std::nullopt, install_dir, RunScope::user()));
}

TEST(DownloadBar, PercentageAndSizesFollowTheBytesReceived) {
    struct Case {
        std::uint64_t received, total;
        std::optional<float> fraction;
        const char* caption;
    };
    // Figures are cut, not rounded: 29'099'999 of 29'100'000 gives 99 % and 29,0, so 100 % appears
    // only when all the bytes are there. The total picks the unit for both sizes, Go from
    // 1'000'000'000 on, which is why 999'999'999 reads 999,9 Mo. The fraction stops at 1 if more
    // arrives than announced. In the last case, multiplying the bytes by 100 in 64 bits would
    // overflow.
    const Case cases[] = {
        {0, 29'100'000, 0.0f, "0 % · 0,0 / 29,1 Mo"},
        {12'345'678, 29'100'000, 12'345'678.0f / 29'100'000, "42 % · 12,3 / 29,1 Mo"},
        {29'099'999, 29'100'000, 29'099'999.0f / 29'100'000, "99 % · 29,0 / 29,1 Mo"},
        {29'100'000, 29'100'000, 1.0f, "100 % · 29,1 / 29,1 Mo"},
        {40'000'000, 29'100'000, 1.0f, "100 % · 40,0 / 29,1 Mo"}, // more than announced
        {1'500'000'000, 2'050'000'000, 1'500'000'000.0f / 2'050'000'000, "73 % · 1,50 / 2,05 Go"},
        {50'000, 999'999'999, 50'000.0f / 999'999'999, "0 % · 0,0 / 999,9 Mo"},
        {7'654'321, 0, std::nullopt, "7,6 Mo"}, // size unknown
        {UINT64_MAX, UINT64_MAX, 1.0f, "100 % · 18446744073,70 / 18446744073,70 Go"},
    };
    for (const Case& c : cases) {
        TaskMessage task = TaskMessage::running(label_downloading);
        task.progress = TransferProgress{c.received, c.total};
        const std::optional<DownloadBar> bar = download_bar(task);
        ASSERT_TRUE(bar.has_value()) << c.caption;
        EXPECT_EQ(bar->caption, c.caption);
        // Compared first because a missing fraction means an unknown size: the bar exists but
        // cannot say how far it is, and reading the optional below would be wrong.
        ASSERT_EQ(bar->fraction.has_value(), c.fraction.has_value()) << c.caption;
        if (c.fraction) {
            EXPECT_NEAR(*bar->fraction, *c.fraction, 1e-6) << c.caption;
        }
    }
    // Only a download that has reported bytes has a bar; the other steps keep the spinner.
    EXPECT_FALSE(download_bar(TaskMessage::running(label_downloading)));
    // Progress alone is not enough: the task must be running and its text must be the download's.
    // A failed task has no bar, even with a text that reads like a download.
    TaskMessage installing = TaskMessage::running(label_installing);
    installing.progress = TransferProgress{1, 2};
    EXPECT_FALSE(download_bar(installing));
    EXPECT_FALSE(download_bar(TaskMessage::failed("Téléchargement…")));
}

// Once the pace is known, the caption says it and the time left; the short caption leaves the
// sizes out.
TEST(DownloadBar, ThePaceAndTheTimeLeftFollowTheSizes) {
    struct Case {
        TransferProgress progress;
        const char* caption;
        const char* short_caption;
    };
    // Time left is the remaining bytes over the pace, rounded up to the minute: 2'050'000'000 /
    // 850'000 is about 2412 s, or 40,2 minutes, shown as 41. 9'000'000'000 / 2'500'000 is 3600 s,
    // shown as "1 h 00". A pace of 0 means not known yet and adds nothing. Mo/s has one decimal
    // below 10 and none at 12. With no total, both captions keep the bytes received, as there is
    // no percentage to show.
    const Case cases[] = {
        {{12'345'678, 29'100'000, 0}, "42 % · 12,3 / 29,1 Mo", "42 %"},
        {{12'345'678, 29'100'000, 12'000'000},
         "42 % · 12,3 / 29,1 Mo · 12 Mo/s · 1 min",
         "42 % · 12 Mo/s · 1 min"},
        {{0, 2'050'000'000, 850'000},
         "0 % · 0,00 / 2,05 Go · 850 ko/s · 41 min",
         "0 % · 850 ko/s · 41 min"},
        {{0, 9'000'000'000, 2'500'000},
         "0 % · 0,00 / 9,00 Go · 2,5 Mo/s · 1 h 00",
         "0 % · 2,5 Mo/s · 1 h 00"},
        {{0, 9'000'000'000, 1'000},
         "0 % · 0,00 / 9,00 Go · 1 ko/s · 2500 h 00",
         "0 % · 1 ko/s · 2500 h 00"},
        {{0, 9'000, 999}, "0 % · 0,0 / 0,0 Mo · 999 o/s · 1 min", "0 % · 999 o/s · 1 min"},
        {{29'100'000, 29'100'000, 5'000'000},
         "100 % · 29,1 / 29,1 Mo · 5,0 Mo/s",
         "100 % · 5,0 Mo/s"},                                          // nothing left to wait for
        {{7'654'321, 0, 300}, "7,6 Mo · 300 o/s", "7,6 Mo · 300 o/s"}, // size unknown
    };
    for (const Case& c : cases) {
        TaskMessage task = TaskMessage::running(label_downloading);
        task.progress = c.progress;
        const std::optional<DownloadBar> bar = download_bar(task);
        ASSERT_TRUE(bar.has_value()) << c.caption;
        EXPECT_EQ(bar->caption, c.caption);
        EXPECT_EQ(bar->short_caption, c.short_caption);
    }
    // Never "0 min": the least is one minute, and 61 seconds already count as two. From an hour
    // on, minutes take two digits.
    EXPECT_EQ(time_left_text(0), "1 min");
    EXPECT_EQ(time_left_text(61), "2 min");
    EXPECT_EQ(time_left_text(3600 + 5 * 60), "1 h 05");
    // A size said alone keeps its figures, however small.
    EXPECT_EQ(size_text(850), "850 o");
    EXPECT_EQ(size_text(12'345), "12 ko");
    EXPECT_EQ(size_text(29'123'456), "29,1 Mo");
    EXPECT_EQ(size_text(1'250'000'000), "1,25 Go");
}

// The pace is measured over the last seconds and starts anew when a download starts over.
TEST(TransferRate, MeasuresTheRecentPace) {
    using namespace std::chrono_literals;
    // Times are passed in by the caller, so the pace can be checked to the byte without waiting.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    TransferRate rate;
    EXPECT_EQ(rate.add(0, start), 0u);
    EXPECT_EQ(rate.add(1'000'000, start + 1s), 0u) << "too soon to say";
    // 2'000'000 bytes over two seconds: the first span long enough to give a pace.
    EXPECT_EQ(rate.add(2'000'000, start + 2s), 1'000'000u);
    for (int s = 3; s <= 10; ++s) { // faster: 3 MB a second
        // At 10 s the total is 2'000'000 + 3'000'000 × 8 = 26'000'000, the figure the next check
        // builds on.
        rate.add(2'000'000 + 3'000'000 * static_cast<std::uint64_t>(s - 2), start + s * 1s);
    }
    // An average since the start would give 29'000'000 / 11, about 2'636'000. Exactly 3'000'000
    // requires that the samples from before the second at 2 s have been dropped.
    EXPECT_EQ(rate.add(26'000'000 + 3'000'000, start + 11s), 3'000'000u)
        << "the slow start is forgotten";
    // Fewer bytes than the time before can only be a new download, so the old samples are dropped.
    // Kept, they would make the difference negative, which wraps to a huge number in unsigned
    // arithmetic.
    EXPECT_EQ(rate.add(500'000, start + 12s), 0u) << "started over";
    EXPECT_EQ(rate.add(500'000, start + 15s), 0u) << "stalled: no pace to say";
}

TEST(CardLayout, ColumnsWidthsAndHeight) {
    struct Case {
        float scroll_width;
        float width;
        int columns;
        float card_width;
    };
    // The grid is 4 narrower than the scroll area. The figures fit a gap of 10 and cards of at
    // least 290: 590 holds two (290 + 10 + 290), 589 does not and falls to one column. At 996,
    // three cards share 976, which gives 325 once cut to a whole number. A single column takes the
    // full width, even below 290.
    for (const Case& c : {Case{595, 591, 2, 290}, Case{594, 590, 2, 290}, Case{593, 589, 1, 589},
                          Case{200, 196, 1, 196}, Case{1000, 996, 3, 325}}) {
        const GridLayout grid = grid_layout(c.scroll_width);
        EXPECT_EQ(grid.width, c.width) << c.scroll_width;
        EXPECT_EQ(grid.columns, c.columns) << c.scroll_width;
        EXPECT_EQ(grid.card_width, c.card_width) << c.scroll_width;
    }
    EXPECT_EQ(card_height(19, 14, 15), 122);
    // The three arguments add up to 17 less than in the line above, yet the height drops by 6
    // only: it does not simply follow their sum.
    EXPECT_EQ(card_height(12, 9, 10), 116);
}

} // namespace
} // namespace morvane::ui
