/*
 * Runs a fetch against the mirror first and against the server for what is still lacking, either
 * for one callback or for a batch. usable_mirror decides whether the mirror is asked and
 * mirror_answered counts how it did; both share one state behind a mutex, which is not held while
 * a fetch runs. What the server does is not counted.
 */
#include "enligne/mirror.h"

#include "app/log.h"
#include "base/text.h"
#include "enligne/server.h"

#include <mutex>

namespace morvane {
namespace {

struct MirrorState {
    std::string base_url;
    int failures_in_a_row = 0;
    std::optional<std::chrono::steady_clock::time_point> aside_until;
};

std::mutex mirror_lock;
MirrorState mirror;

// The mirror's base URL, when it is to be asked now.
std::optional<std::string> usable_mirror() {
    std::lock_guard guard(mirror_lock);
    if (mirror.base_url.empty()) {
        return std::nullopt;
    }
    if (mirror.aside_until && std::chrono::steady_clock::now() < *mirror.aside_until) {
        return std::nullopt;
    }
    mirror.aside_until.reset();
    return mirror.base_url;
}

// Counts what the mirror did; sets it aside after too many failures in a row.
void mirror_answered(bool gave) {
    std::lock_guard guard(mirror_lock);
    if (gave) {
        mirror.failures_in_a_row = 0;
        return;
    }
    if (++mirror.failures_in_a_row < mirror_failures_in_a_row) {
        return;
    }
    // Starting again from 0 gives the mirror a full allowance after its rest: failures 1 and 2
    // return above, the third sets it aside, and three more are needed to do so again.
    mirror.failures_in_a_row = 0;
    mirror.aside_until = std::chrono::steady_clock::now() + mirror_rest;
    log_line("miroir : " + std::to_string(mirror_failures_in_a_row) +
             " échecs de suite, fichiers demandés au serveur pendant " +
             std::to_string(std::chrono::duration_cast<std::chrono::minutes>(mirror_rest).count()) +
             " minutes");
}

// A download's failure text speaks of the server; here it is the mirror's.
std::string mirror_reason(const std::string& why) {
    constexpr std::string_view server = "Serveur Morvane";
    // "Serveur Morvane : réponse HTTP 503." becomes "miroir : réponse HTTP 503."; a text that
    // starts otherwise is kept whole.
    return why.starts_with(server) ? "miroir" + why.substr(server.size()) : why;
}

bool cancelled(const Status& outcome) {
    return !outcome && outcome.error() == cancelled_text;
}

} // namespace

void set_mirror_base_url(std::string base_url) {
    std::lock_guard guard(mirror_lock);
    // The new address starts with no failures and no rest, whatever the former one had gathered.
    mirror = MirrorState{std::move(base_url)};
}

void forget_mirror_failures() {
    std::lock_guard guard(mirror_lock);
    mirror = MirrorState{mirror.base_url};
}

std::string DistributionOrigin::url(std::string_view path) const {
    return file_url(base_url, path);
}

Status fetch_from_distribution(std::string_view what,
                               const std::function<Status(const DistributionOrigin&)>& fetch) {
    if (std::optional<std::string> base = usable_mirror()) {
        Status got = fetch({std::move(*base), true});
        mirror_answered(static_cast<bool>(got));
        if (got || cancelled(got)) {
            return got;
        }
        log_line("miroir : « " + printable_text(what) + " » demandé au serveur (" +
                 mirror_reason(got.error()) + ")");
    }
    return fetch({server_settings().base_url, false});
}

Status fetch_distribution_file(std::string_view path,
                               const std::function<Status(const std::string& url)>& fetch) {
    return fetch_from_distribution(
        path, [&](const DistributionOrigin& origin) { return fetch(origin.url(path)); });
}

std::vector<Status> fetch_distribution_files(const std::vector<std::string>& paths,
                                             const BatchFetch& fetch) {
    std::vector<Status> outcomes(paths.size(), success());
    // Indices into `paths` still to be brought. `outcomes` keeps the order of `paths`, whichever
    // origin gave each file.
    std::vector<std::size_t> left(paths.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = i;
    }
    // One pass over `left` at one origin, where entry k of the reply belongs to file left[k]. With
    // left = {1, 4} and a reply of a single success, outcomes[1] is that success and file 4 is
    // marked as failed.
    const auto attempt = [&](const DistributionOrigin& origin) {
        std::vector<std::string> urls;
        for (const std::size_t i : left) {
            urls.push_back(origin.url(paths[i]));
        }
        const std::vector<Status> got = fetch(left, urls);
        std::vector<std::size_t> failed;
        for (std::size_t k = 0; k < left.size(); ++k) {
            outcomes[left[k]] = k < got.size() ? got[k] : Status(Fail{"réponse manquante"});
            if (!outcomes[left[k]]) {
                failed.push_back(left[k]);
            }
        }
        return failed;
    };
    // An empty batch skips the mirror, since 0 failed out of 0 would count as a failure below.
    if (const std::optional<std::string> base = left.empty() ? std::nullopt : usable_mirror()) {
        std::vector<std::size_t> failed = attempt({*base, true});
        // The batch counts once: 4 failed out of 5 resets the count, 5 out of 5 adds a single
        // failure.
        mirror_answered(failed.size() < left.size());
        // Cancelled files keep that outcome and are not asked of the server.
        std::erase_if(failed, [&](std::size_t i) { return cancelled(outcomes[i]); });
        if (!failed.empty()) {
            log_line("miroir : " + std::to_string(failed.size()) + " fichier" +
                     (failed.size() > 1 ? "s" : "") + " sur " + std::to_string(left.size()) +
                     " demandé" + (failed.size() > 1 ? "s" : "") + " au serveur, dont « " +
                     printable_text(paths[failed.front()]) + " » (" +
                     mirror_reason(outcomes[failed.front()].error()) + ")");
        }
        left = std::move(failed);
    }
    if (!left.empty()) {
        attempt({server_settings().base_url, false});
    }
    return outcomes;
}

} // namespace morvane
