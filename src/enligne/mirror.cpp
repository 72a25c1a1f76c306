/*
 * Sends each download to the mirror first and to the server for whatever the mirror failed to
 * give. The outcome of each mirror attempt that was not cancelled feeds a failure count held in
 * memory under a mutex. Silence, or too many failures in a row, writes a record in the cache
 * folder, and that record is read again before each use of the mirror, which is how separate runs
 * share it. While it holds, fetches go straight to the server.
 */
#include "enligne/mirror.h"

#include "app/log.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/text.h"
#include "enligne/server.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

namespace morvane {
namespace {

using nlohmann::json;

constexpr const char* set_aside_file = "miroir écarté.json";
constexpr std::uint64_t set_aside_file_limit = 4096;

struct MirrorState {
    std::string base_url;
    RunScope scope;
    // Failures where the mirror did answer, since its last success or since it was last set aside.
    int failures_in_a_row = 0;
};

// Guards `mirror`. It must not be held when calling set_aside_path, set_aside_until or set_aside:
// they take it themselves through mirror_scope, and the thread would block on its own lock.
std::mutex mirror_lock;
MirrorState mirror;

std::int64_t unix_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

RunScope mirror_scope() {
    std::lock_guard guard(mirror_lock);
    return mirror.scope;
}

fs::path set_aside_path() {
    return cache_dir(mirror_scope()) / set_aside_file;
}

// Until when (Unix time) this mirror is set aside, as the cache folder says.
std::optional<std::int64_t> set_aside_until(const std::string& base_url) {
    const Result<std::optional<std::string>> bytes =
        read_regular_file_at_most(set_aside_path(), set_aside_file_limit);
    if (!bytes || !*bytes) {
        return std::nullopt;
    }
    // Parsing without exceptions: damaged text gives a value that is not an object and is dropped
    // by the next test. A missing key reads as null and fails it too, as does a record made for
    // another mirror's address.
    const json record = json::parse(**bytes, nullptr, false);
    if (!record.is_object() || record.value("miroir", json()) != base_url ||
        !record.value("jusqu_a", json()).is_number_integer()) {
        return std::nullopt;
    }
    return record["jusqu_a"].get<std::int64_t>();
}

// The mirror's base URL, when it is to be asked now.
std::optional<std::string> usable_mirror() {
    std::string base_url;
    {
        std::lock_guard guard(mirror_lock);
        base_url = mirror.base_url;
    }
    if (base_url.empty()) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> until = set_aside_until(base_url);
    // The end itself is excluded: set aside until 1600, the mirror is asked again at 1600. An
    // expired record can stay on disk without effect.
    if (until && unix_now() < *until) {
        return std::nullopt;
    }
    return base_url;
}

void set_aside(const std::string& base_url, const std::string& why) {
    // With a rest of ten minutes, a mirror set aside at time 1000 rests until 1600.
    const std::int64_t until =
        unix_now() + std::chrono::duration_cast<std::chrono::seconds>(mirror_rest).count();
    const std::string bytes = json{{"miroir", base_url}, {"jusqu_a", until}}.dump() + "\n";
    std::error_code ignored;
    fs::create_directories(cache_dir(mirror_scope()), ignored);
    // If the record cannot be written, the run goes on, but the mirror is asked again at the next
    // file.
    if (Status kept = write_file_replacing(set_aside_path(), bytes); !kept) {
        log_line("miroir : mise de côté non gardée : " + kept.error());
    }
    log_line("miroir : " + why + ", fichiers demandés au serveur pendant " +
             std::to_string(std::chrono::duration_cast<std::chrono::minutes>(mirror_rest).count()) +
             " minutes");
}

// Counts what the mirror did; sets it aside when it did not answer, or after too many failures
// in a row. A fetch that ends after another set the mirror aside counts for nothing more.
void mirror_answered(const Status& outcome) {
    std::string base_url;
    std::string why;
    {
        std::lock_guard guard(mirror_lock);
        if (outcome) {
            mirror.failures_in_a_row = 0;
            return;
        }
        const bool silent = is_no_answer(outcome.error());
        // Silence skips the count and sets the mirror aside at once. Otherwise the first and
        // second failures return here and the third goes on.
        if (!silent && ++mirror.failures_in_a_row < mirror_failures_in_a_row) {
            return;
        }
        // Starting from zero gives the mirror its full three failures again after its rest.
        mirror.failures_in_a_row = 0;
        base_url = mirror.base_url;
        why = silent ? "pas de réponse"
                     : std::to_string(mirror_failures_in_a_row) + " échecs de suite";
    }
    // Keeps the first end time: fetches already under way that fail later would otherwise keep
    // pushing it back.
    const std::optional<std::int64_t> until = set_aside_until(base_url);
    if (until && unix_now() < *until) {
        return; // already set aside, by a fetch of this run or by another run
    }
    set_aside(base_url, why);
}

// A download's failure text speaks of the server; here it is the mirror's.
std::string mirror_reason(const std::string& why) {
    constexpr std::string_view server = "Serveur Morvane";
    // For example, "Serveur Morvane : x" becomes "miroir : x"; other texts pass unchanged.
    return why.starts_with(server) ? "miroir" + why.substr(server.size()) : why;
}

// Recognized by its exact text, so a `fetch` that added words to it would have its cancellation
// counted as a failure and the file asked of the server.
bool cancelled(const Status& outcome) {
    return !outcome && outcome.error() == cancelled_text;
}

} // namespace

void set_mirror_base_url(std::string base_url, const RunScope& scope) {
    std::lock_guard guard(mirror_lock);
    // The failure count starts again from zero, while a record on disk for the same address still
    // applies.
    mirror = MirrorState{std::move(base_url), scope};
}

void forget_mirror_failures() {
    {
        std::lock_guard guard(mirror_lock);
        mirror = MirrorState{mirror.base_url, mirror.scope};
    }
    std::error_code ignored;
    // Done after the lock is released, since finding the path takes it again.
    fs::remove(set_aside_path(), ignored);
}

std::optional<std::string> mirror_base_url() {
    std::lock_guard guard(mirror_lock);
    return mirror.base_url.empty() ? std::nullopt : std::optional(mirror.base_url);
}

std::optional<std::string> usable_mirror_base_url() {
    return usable_mirror();
}

tools::TransferPace transfer_pace_for(std::string_view url) {
    std::lock_guard guard(mirror_lock);
    // The "/" must follow the address directly, or a mirror whose address ends in "studio" would
    // also claim URLs going on with "studio2/".
    const bool from_mirror = !mirror.base_url.empty() && url.starts_with(mirror.base_url) &&
                             url.substr(mirror.base_url.size()).starts_with('/');
    return from_mirror ? mirror_pace : tools::TransferPace{};
}

std::string DistributionOrigin::url(std::string_view path) const {
    return file_url(base_url, path);
}

Status fetch_from_distribution(std::string_view what,
                               const std::function<Status(const DistributionOrigin&)>& fetch) {
    if (std::optional<std::string> base = usable_mirror()) {
        Status got = fetch({std::move(*base), true});
        // Returned before anything is counted, as a cancellation says nothing about the mirror.
        if (cancelled(got)) {
            return got;
        }
        mirror_answered(got);
        if (got) {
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

// Each outcome stands at its path's index. `left` holds the indices still to fetch: if the mirror
// fails only the second of three files, it goes from 0, 1, 2 to 1, and the server's attempt leaves
// the other two outcomes alone. With no paths, `fetch` is not called.
std::vector<Status> fetch_distribution_files(const std::vector<std::string>& paths,
                                             const BatchFetch& fetch) {
    std::vector<Status> outcomes(paths.size(), success());
    std::vector<std::size_t> left(paths.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = i;
    }
    const auto attempt = [&](const DistributionOrigin& origin) {
        std::vector<std::string> urls;
        for (const std::size_t i : left) {
            urls.push_back(origin.url(paths[i]));
        }
        const std::vector<Status> got = fetch(left, urls);
        std::vector<std::size_t> failed;
        for (std::size_t k = 0; k < left.size(); ++k) {
            // A list of outcomes shorter than the request makes the files without one count as
            // failed, so they are not taken for successes.
            outcomes[left[k]] = k < got.size() ? got[k] : Status(Fail{"réponse manquante"});
            if (!outcomes[left[k]]) {
                failed.push_back(left[k]);
            }
        }
        return failed;
    };
    if (const std::optional<std::string> base = left.empty() ? std::nullopt : usable_mirror()) {
        std::vector<std::size_t> failed = attempt({*base, true});
        // Cancelled files keep that outcome and are not asked of the server.
        std::erase_if(failed, [&](std::size_t i) { return cancelled(outcomes[i]); });
        // The batch is one answer of the mirror's: a file it did not answer in time sets it
        // aside; else it gave something, or its first failure says why it gave nothing.
        const auto silent = std::find_if(failed.begin(), failed.end(), [&](std::size_t i) {
            return is_no_answer(outcomes[i].error());
        });
        // The last case is reached only when every file asked for has failed, and there is at
        // least one, so front() exists.
        mirror_answered(silent != failed.end()        ? outcomes[*silent]
                        : failed.size() < left.size() ? success()
                                                      : outcomes[failed.front()]);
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
        // The returned indices are not needed: the outcomes are already recorded, and no other
        // origin remains to try.
        attempt({server_settings().base_url, false});
    }
    return outcomes;
}

} // namespace morvane
