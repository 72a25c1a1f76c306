/*
 * Derives the main window's lists, messages, status line and cards from the application state,
 * which it takes by const reference and answers with values. The search and the side panel's
 * filter choose the entries, and card_of gathers what card_model needs for one of them. Messages
 * are picked by ordered tests where the first match wins, so moving a test changes what the user
 * reads. What is known of the online catalogue is copied out through `with` before it is used. The
 * current time is a parameter wherever a result depends on it.
 */
#include "ui/model/main_window_model.h"

#include "app/window/administrator_requests.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/version.h"
#include "ui/palette.h"

#include <algorithm>
#include <tuple>

namespace morvane::ui {
namespace {

// Both sides folded alike: "debit" finds "Débit", "ETALONNAGE" finds "Étalonnage".
bool contains(const std::string& text, const std::string& folded_query) {
    // Folds only `text`: the query must already have gone through search_key, which
    // filter_visible_entries does once for the whole list.
    return search_key(text).find(folded_query) != std::string::npos;
}

bool is_installed(const App& app, const AppEntry& entry) {
    return app.installed.count(entry.bundle_id) != 0;
}

bool passes_filter(const App& app, const AppEntry& entry) {
    switch (app.filter.kind) {
    case ListFilter::Kind::All:
        return true;
    case ListFilter::Kind::Installed:
        return is_installed(app, entry);
    case ListFilter::Kind::NotInstalled:
        return !is_installed(app, entry);
    case ListFilter::Kind::Updates:
        // side_panel_rows counts this row with count_updatable, so both tests must agree or the
        // number beside the filter would differ from the list it opens.
        return app_status(entry, app.installed).update_available;
    case ListFilter::Kind::Category:
        return entry.category == app.filter.category;
    }
    return true;
}

// No list for want of a source: an empty or missing folder, or a server that failed before any
// list came.
bool source_missing(const App& app) {
    if (!app.apps.empty()) {
        return false;
    }
    if (!app.online) {
        return true;
    }
    // A fetch still running, or none tried yet, does not count as missing: an attempt must have
    // been made and have left an error.
    return app.online_catalogue.with([](const OnlineCatalogue& catalogue) {
        return !catalogue.in_progress && catalogue.last_attempt.has_value() &&
               catalogue.error.has_value();
    });
}

} // namespace

std::vector<AppEntry> filter_visible_entries(const App& app) {
    // Trimmed before folding, so a search of spaces alone becomes an empty query and hides
    // nothing.
    const std::string query = search_key(trim_white_space(app.search));
    std::vector<AppEntry> visible;
    for (const AppEntry& entry : app.apps) {
        // A match in the name or in the description is enough; the filter then applies on top of
        // the search.
        if (!query.empty() && !contains(entry.name, query) && !contains(entry.description, query)) {
            continue;
        }
        if (passes_filter(app, entry)) {
            visible.push_back(entry);
        }
    }
    return visible;
}

std::vector<FilterRowModel> side_panel_rows(const App& app) {
    std::size_t installed = 0;
    for (const AppEntry& entry : app.apps) {
        // Counts installed apps among the listed ones, not the size of app.installed, which may
        // hold apps the source does not list. The unsigned subtraction below therefore cannot
        // wrap: 12 listed with 5 installed leaves 7 to install.
        installed += is_installed(app, entry) ? 1 : 0;
    }
    std::vector<FilterRowModel> rows = {
        {"Toutes les apps", {ListFilter::Kind::All, {}}, app.apps.size(), palette::secondary_text},
        {"Mises à jour",
         {ListFilter::Kind::Updates, {}},
         count_updatable(app.apps, app.installed),
         palette::accent},
        {"Installées", {ListFilter::Kind::Installed, {}}, installed, palette::secondary_text},
        {"À installer",
         {ListFilter::Kind::NotInstalled, {}},
         app.apps.size() - installed,
         palette::secondary_text},
    };
    // Rows follow the order of category_names. An entry whose category is not among those names
    // gets no row of its own, but still counts in the fixed rows.
    for (std::string_view category : category_names) {
        std::size_t count = 0;
        for (const AppEntry& entry : app.apps) {
            count += entry.category == category ? 1 : 0;
        }
        if (count > 0) {
            rows.push_back({std::string(category), ListFilter::of_category(std::string(category)),
                            count, palette::secondary_text});
        }
    }
    return rows;
}

std::optional<std::string> central_message(const App& app) {
    // The administrator's file cannot be used: nothing they did not choose is offered.
    if (app.managed.error) {
        return *app.managed.error + "\nL'administrateur de ce poste doit corriger ce fichier.";
    }
    if (app.online) {
        if (!app.apps.empty()) {
            return std::nullopt;
        }
        // One visit copies the three values into a tuple, error text included, so the tests below
        // do not go back to the catalogue.
        const auto [fetching, attempted, error] =
            app.online_catalogue.with([](const OnlineCatalogue& catalogue) {
                return std::tuple(catalogue.in_progress, catalogue.last_attempt.has_value(),
                                  catalogue.error);
            });
        // Tested before the error, so that a new attempt shows as reading even if an earlier one
        // left an error.
        if (fetching || !attempted) {
            return "Lecture du catalogue en ligne…";
        }
        if (!error) {
            return "Aucune app en ligne pour l'instant.";
        }
        const bool chooser_shown = app.dev_folder_present || !source_fixed(app.managed);
        return *error + (chooser_shown
                             ? "\n« Actualiser » pour réessayer, ou choisis un dossier Morvane "
                               "Tools dans « Source »."
                             : "\n« Actualiser » pour réessayer.");
    }
    // A list that has apps is shown even when source_problem is set; settings_invitation then
    // reports the problem above it.
    if (app.source_dir && !app.apps.empty()) {
        return std::nullopt;
    }
    if (app.source_dir && app.source_problem) {
        return *app.source_problem; // where it was looked for, not where it might be
    }
    return "Aucune app dans la source.\nChoisis le dossier « Morvane Tools » (sur ce Mac : "
           "~/Dev/Morvane/Morvane Tools, ou sur le Nexis) avec « Choisir… », ou « En ligne ».";
}

std::optional<std::string> empty_search_message(const App& app, std::size_t visible) {
    const std::string query(trim_white_space(app.search));
    if (visible > 0 || query.empty()) {
        return std::nullopt;
    }
    // The query is the user's own, but a pasted page would not fit the panel.
    constexpr std::size_t longest = 60;
    // The limit counts bytes, not letters: "é" takes two in UTF-8, so 31 of them make 62 bytes and
    // are already shortened.
    const std::string shown =
        query.size() <= longest ? query : std::string(utf8_prefix(query, longest)) + "…";
    return "Aucune app ne correspond à « " + shown + " ».";
}

std::optional<std::string> settings_invitation(const App& app) {
    // A source folder that cannot be read says so, and where, above the installed apps it leaves.
    if (!app.online && app.source_problem) {
        // When the administrator fixes the source, the user cannot choose another, so only the
        // problem itself is said.
        return *app.source_problem + (source_fixed(app.managed)
                                          ? std::string()
                                          : " Ou choisis une autre source dans « Source ».");
    }
    // A station that works needs no invitation: its source gives a list, and an app of it is
    // installed.
    const bool working = std::any_of(app.apps.begin(), app.apps.end(), [&](const AppEntry& entry) {
        return app.installed.contains(entry.bundle_id);
    });
    // Both conditions are needed: a list with no app of it installed still gets the invitation
    // while no source was chosen, and one installed app of the list is enough to drop it.
    if (!app.source_chosen && !working) {
        return "Pour commencer, choisis d'où viennent les apps (« Source » : en ligne, ou un "
               "dossier « Morvane Tools » sur ce Mac, le Nexis ou une clé) et où les installer.";
    }
    // source_missing requires an empty list, and `working` requires an app in it, so this message
    // only comes up once a source has been chosen.
    if (!source_fixed(app.managed) && source_missing(app)) {
        return "Aucune source lisible : choisis-en une dans « Source », en ligne ou un dossier "
               "« Morvane Tools ».";
    }
    return std::nullopt;
}

std::string window_title(std::size_t updates) {
    if (updates == 0) {
        return "Morvane Launcher";
    }
    return "Morvane Launcher (" + std::to_string(updates) +
           (updates == 1 ? " mise à jour)" : " mises à jour)");
}

std::optional<std::string> expired_catalogue_notice(const App& app, std::int64_t now) {
    if (!app.online) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> expiration = app.online_catalogue.with(
        [](const OnlineCatalogue& catalogue) { return catalogue.expiration; });
    // The expiry second itself counts as expired: with an expiration of 1000, 999 gives nothing
    // and 1000 gives the notice. A catalogue without an expiration gives no warning.
    if (!expiration || now < *expiration) {
        return std::nullopt;
    }
    return "Catalogue en ligne périmé : le serveur ne l'a pas renouvelé, des mises à jour peuvent "
           "manquer.";
}

std::optional<StatusLine> shown_status(const App& app, std::int64_t now) {
    // A recorded outcome hides all the warnings below for as long as it is set.
    if (app.status) {
        return app.status;
    }
    // The list stays, from the last catalogue received: the line says the new one did not come.
    if (app.online && !app.apps.empty()) {
        // With an empty list this error is skipped here, because central_message shows it in the
        // list's place.
        if (const std::optional<std::string> error = app.online_catalogue.with(
                [](const OnlineCatalogue& catalogue) { return catalogue.error; })) {
            return StatusLine{false, "Catalogue en ligne non relu : " + *error +
                                         " La liste affichée est la dernière reçue."};
        }
    }
    if (std::optional<std::string> notice = expired_catalogue_notice(app, now)) {
        return StatusLine{false, std::move(*notice)};
    }
    if (app.online) {
        // Comes last, so an expired catalogue is reported before a notice. Marked as not ok, it
        // takes the error colour in bottom_status.
        if (std::optional<std::string> notice = app.online_catalogue.with(
                [](const OnlineCatalogue& catalogue) { return catalogue.notice; })) {
            return StatusLine{false, std::move(*notice)};
        }
    }
    return std::nullopt;
}

StatusModel bottom_status(const std::optional<StatusLine>& status, const fs::path& install_dir) {
    if (!status) {
        return {"Installation : " + path_text(install_dir), palette::secondary_text};
    }
    return {status->text, status->ok ? palette::success : palette::error};
}

std::optional<AdministeredApp> administered_app(const App& app, const std::string& bundle_id,
                                                std::int64_t now) {
    // Nothing here means an ordinary station. On an administered one a value is returned even when
    // nothing was asked, answered or put off, since its presence alone changes what card_model
    // offers.
    if (!apps_are_administrators(app)) {
        return std::nullopt;
    }
    AdministeredApp administered;
    // The three lookups are independent: an app may have a pending update without any request from
    // this user, and each field stays empty when its map has no entry.
    if (const auto asked = app.asked.find(bundle_id); asked != app.asked.end()) {
        administered.asked = asked->second.action;
    }
    if (const auto answer = app.answers.find(bundle_id); answer != app.answers.end()) {
        administered.answer = answer->second;
    }
    if (const auto pending = app.agent_pending.find(bundle_id);
        pending != app.agent_pending.end()) {
        administered.pending = pending->second;
    }
    administered.notice_minutes = app.managed.notice_minutes;
    administered.now = now;
    return administered;
}

CardModel card_of(const App& app, const AppEntry& entry, bool hovered, std::int64_t now) {
    // The launcher's own entry is passed as not open even when open_apps lists it, so its card is
    // not treated as that of a running app.
    return card_model(
        entry, app.installed, task_of(app.tasks, entry.bundle_id), app.install_dir, hovered,
        entry.bundle_id != launcher_bundle_id && app.open_apps.contains(entry.bundle_id),
        administered_app(app, entry.bundle_id, now),
        app.update_when_closed.contains(entry.bundle_id));
}

} // namespace morvane::ui
