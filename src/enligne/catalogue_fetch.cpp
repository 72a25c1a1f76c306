#include "enligne/catalogue_fetch.h"

#include "app/agent_link.h"
#include "app/log.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/result.h"
#include "base/text.h"
#include "catalogue/catalogue.h"
#include "enligne/catalogue_dates.h"
#include "enligne/catalogue_verify.h"
#include "enligne/contenus/sha256.h"
#include "enligne/mirror.h"
#include "enligne/server.h"
#include "enligne/signature.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>

namespace morvane {
namespace {

constexpr const char* refused = "Catalogue en ligne non authentique : signature refusée.";

std::string too_large_text() {
    return "Catalogue en ligne trop gros (plus de " + std::to_string(catalogue_size_limit) +
           " octets) : refusé.";
}

// Downloads a file of at most `limit` bytes and reads it; nothing (no text) when it is larger.
Result<std::optional<std::string>> fetch_small_file(const std::string& url, const fs::path& file,
                                                    std::uint64_t limit, Deadline deadline) {
    const Result<Received> got = download_bounded(url, file, limit, {}, deadline);
    if (!got) {
        return Fail{got.error()};
    }
    // Too large is not a Fail here but an empty optional, so that the caller can choose the
    // message: one for the catalogue, another for the signature.
    if (got->over_limit) {
        return std::optional<std::string>();
    }
    return read_regular_file_at_most(file, limit);
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Downloads the catalogue and its signature by `deadline`, and reads the catalogue only once the
// signature over its exact bytes is the publisher's and it is not older than the newest one
// accepted (as kept on disk in the folders of whose run it is, or by this run: `accepted_here`).
Result<VerifiedCatalogue>
download_verified_catalogue(const DistributionOrigin& origin,
                            const std::optional<AcceptedCatalogue>& accepted_here,
                            const RunScope& scope, Deadline deadline) {
    const fs::path folder = online_cache_dir(scope);
    const Result<std::optional<std::string>> bytes = fetch_small_file(
        origin.url("catalogue.json"), folder / "catalogue.json", catalogue_size_limit, deadline);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    if (!*bytes) {
        return Fail{too_large_text()};
    }
    const Result<std::optional<std::string>> signature_text =
        fetch_small_file(origin.url("catalogue.json.sig"), folder / "catalogue.json.sig",
                         signature_size_limit, deadline);
    if (!signature_text) {
        return Fail{signature_text.error()};
    }
    if (!*signature_text) {
        return Fail{refused};
    }
    const std::optional<AcceptedCatalogue> accepted =
        newer_accepted(read_accepted_catalogue(scope), accepted_here);
    Result<VerifiedCatalogue> verified = verify_catalogue(
        **bytes, **signature_text, server_settings().publisher_key, accepted, unix_now());
    if (!verified) {
        return verified.failure();
    }
    const CatalogueDates& dates = verified->dates;
    const std::string& sha256 = verified->sha256;
    if (dates.publication) {
        // Not kept (a full disk): this run still knows it, and the next fetch tries again.
        remember_if_newer(accepted, {*dates.publication, sha256}, scope);
    }
    // The superuser's worker reads the catalogue for the privileged part, which verifies the very
    // same files itself before it installs anything they name.
    if (scope.by_worker) {
        const Descriptor catalogue_file(
            ::open((folder / "catalogue.json").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const Descriptor signature_file(
            ::open((folder / "catalogue.json.sig").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (Status handed = ask_agent_done(AgentRequest::Catalogue, {},
                                           {catalogue_file.get(), signature_file.get()});
            !handed) {
            return Fail{"partie privilégiée : " + handed.error()};
        }
    }
    return std::move(*verified);
}

// A verified catalogue, and where it came from when that was not the server.
struct FetchedCatalogue {
    VerifiedCatalogue catalogue;
    std::optional<std::string> notice; // why it is the mirror's, when it is
};

// The catalogue and its signature from the server, so that a mirror can neither hold a station
// back on an old publication nor freeze it on the current one. Only when the server does not
// answer is the studio's mirror asked for them (checked as the server's would be: the key, the
// publication number, the expiry), and the notice says so. The server has half the time, the
// mirror the rest.
Result<FetchedCatalogue>
fetch_verified_catalogue(const std::optional<AcceptedCatalogue>& accepted_here,
                         const RunScope& scope, Deadline deadline) {
    const auto half_of = [&](Deadline until) -> Deadline {
        if (!until) {
            return until;
        }
        const auto now = std::chrono::steady_clock::now();
        return now + std::max(*until - now, std::chrono::steady_clock::duration{}) / 2;
    };
    const DistributionOrigin server{server_settings().base_url, false};
    Result<VerifiedCatalogue> from_server = download_verified_catalogue(
        server, accepted_here, scope, mirror_base_url() ? half_of(deadline) : deadline);
    if (from_server) {
        return FetchedCatalogue{std::move(*from_server), std::nullopt};
    }
    const std::optional<std::string> mirror = usable_mirror_base_url();
    if (!mirror || !is_no_answer(from_server.error())) {
        return Fail{from_server.error()};
    }
    Result<VerifiedCatalogue> from_mirror =
        download_verified_catalogue({*mirror, true}, accepted_here, scope, deadline);
    if (!from_mirror) {
        log_line("miroir : catalogue non relu non plus : " + from_mirror.error());
        return Fail{from_server.error()};
    }
    const std::string notice = "Catalogue pris au miroir du studio, le serveur ne répondant pas (" +
                               from_server.error() +
                               ") : une publication plus récente peut manquer.";
    log_line("miroir : " + notice);
    return FetchedCatalogue{std::move(*from_mirror), notice};
}

} // namespace

void start_catalogue_fetch(const Shared<OnlineCatalogue>& catalogue, bool force,
                           const RepaintRequest& repaint,
                           std::chrono::steady_clock::time_point now) {
    // Deciding and reserving happen in one `with` call: split in two, another caller could start a
    // second fetch in between.
    const std::optional<std::uint64_t> number =
        catalogue.with([&](OnlineCatalogue& state) -> std::optional<std::uint64_t> {
            const bool due =
                !state.last_attempt || now - *state.last_attempt >= catalogue_refetch_interval;
            // A fetch past its time limit is stuck somewhere: a forced start replaces it.
            const bool stuck = state.in_progress && state.fetch_started &&
                               now - *state.fetch_started > catalogue_fetch_time_limit;
            // `force` skips the wait between fetches but not a running fetch: at 119 seconds that
            // one is left alone, at 121 a forced start replaces it. Without `force` a running
            // fetch is never replaced.
            if ((!due && !force) || (state.in_progress && !(force && stuck))) {
                return std::nullopt;
            }
            state.in_progress = true;
            state.fetch_started = now;
            // The new number makes an earlier fetch, should it return at last, fail the comparison
            // in fetch_online_catalogue.
            return ++state.fetch_number;
        });
    if (number) {
        // The thread may outlive the caller's references, so it captures its own copies.
        std::thread([catalogue, repaint, number = *number] {
            fetch_online_catalogue(catalogue, repaint, number);
        }).detach();
    }
}

void fetch_online_catalogue(const Shared<OnlineCatalogue>& catalogue, const RepaintRequest& repaint,
                            std::uint64_t number, std::chrono::steady_clock::duration time_limit) {
    const auto [accepted_here, scope] = catalogue.with(
        [](const OnlineCatalogue& state) { return std::pair(state.accepted, state.scope); });
    Result<FetchedCatalogue> fetched = fetch_verified_catalogue(
        accepted_here, scope, std::chrono::steady_clock::now() + time_limit);
    const std::optional<std::string> notice =
        fetched ? fetched->notice : std::optional<std::string>();
    Result<VerifiedCatalogue> result =
        fetched ? Result<VerifiedCatalogue>(std::move(fetched->catalogue))
                : Result<VerifiedCatalogue>(Fail{fetched.error()});
    if (!result) {
        log_line("catalogue en ligne non relu : " + result.error());
    }
    const bool current = catalogue.with([&](OnlineCatalogue& state) {
        if (number != 0 && number != state.fetch_number) {
            return false; // replaced by a newer fetch while it hung
        }
        if (result) {
            if (result->sha256 != state.sha256) {
                ++state.revision;
            }
            state.entries = std::move(result->entries);
            state.sha256 = std::move(result->sha256);
            state.expiration = result->dates.expiration;
            if (result->dates.publication) {
                state.accepted = newer_accepted(
                    state.accepted, AcceptedCatalogue{*result->dates.publication, state.sha256});
            }
            state.error.reset();
            state.notice = notice;
        } else {
            state.error = result.error();
        }
        state.in_progress = false;
        state.fetch_started.reset();
        state.last_attempt = std::chrono::steady_clock::now();
        return true;
    });
    if (current && repaint) {
        repaint();
    }
}

} // namespace morvane
