#include "enligne/catalogue_fetch.h"

#include "base/files.h"
#include "base/result.h"
#include "base/text.h"
#include "catalogue/catalogue.h"
#include "enligne/catalogue_dates.h"
#include "enligne/server.h"
#include "enligne/signature.h"

#include <cerrno>
#include <thread>

namespace morvane {
namespace {

constexpr const char* refused = "Catalogue en ligne non authentique : signature refusée.";
constexpr const char* replayed = "Catalogue en ligne plus ancien que le dernier reçu : refusé.";

std::string too_large_text() {
    return "Catalogue en ligne trop gros (plus de " + std::to_string(catalogue_size_limit) +
           " octets) : refusé.";
}

// A catalogue that was verified and read, with its dates.
struct VerifiedCatalogue {
    std::vector<AppEntry> entries;
    CatalogueDates dates;
};

// Downloads a file of at most `limit` bytes and reads it; nothing (no text) when it is larger.
Result<std::optional<std::string>> fetch_small_file(const char* name, const fs::path& file,
                                                    std::uint64_t limit) {
    const Result<Received> got = download_bounded(server_url(name), file, limit);
    if (!got) {
        return Fail{got.error()};
    }
    if (got->over_limit) {
        return std::optional<std::string>();
    }
    return read_regular_file_at_most(file, limit);
}

// Downloads the catalogue and its signature, and reads the catalogue only once the signature
// over its exact bytes is the publisher's and it is not older than one already accepted (as
// kept on disk, or by this run: `accepted_here`).
Result<VerifiedCatalogue> download_verified_catalogue(std::optional<std::uint64_t> accepted_here) {
    const fs::path folder = online_cache_dir();
    const Result<std::optional<std::string>> bytes =
        fetch_small_file("catalogue.json", folder / "catalogue.json", catalogue_size_limit);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    if (!*bytes) {
        return Fail{too_large_text()};
    }
    const Result<std::optional<std::string>> signature_text =
        fetch_small_file("catalogue.json.sig", folder / "catalogue.json.sig", signature_size_limit);
    if (!signature_text) {
        return Fail{signature_text.error()};
    }
    if (!*signature_text) {
        return Fail{refused};
    }
    if (!is_valid_utf8(**signature_text)) {
        return Fail{system_error_text(EILSEQ)};
    }
    const auto key = decode_public_key(server_settings().publisher_key);
    const auto decoded = decode_signature(**signature_text);
    if (!key || !decoded || !verify_signature(*key, *decoded, **bytes)) {
        return Fail{refused};
    }
    const std::string text = utf8_lossy(**bytes);
    const CatalogueDates dates = read_catalogue_dates(text);
    std::optional<std::uint64_t> accepted = read_accepted_publication();
    if (accepted_here && (!accepted || *accepted_here > *accepted)) {
        accepted = accepted_here;
    }
    if (is_older_than_accepted(dates, accepted)) {
        return Fail{replayed};
    }
    Result<std::vector<AppEntry>> entries = parse_catalogue(text);
    if (!entries) {
        return Fail{entries.error()};
    }
    if (dates.publication && (!accepted || *dates.publication > *accepted)) {
        // Not kept (a full disk): this run still knows it, and the next fetch tries again.
        remember_accepted_publication(*dates.publication);
    }
    return VerifiedCatalogue{std::move(*entries), dates};
}

} // namespace

void start_catalogue_fetch(const Shared<OnlineCatalogue>& catalogue, bool force,
                           const RepaintRequest& repaint,
                           std::chrono::steady_clock::time_point now) {
    const bool start = catalogue.with([&](OnlineCatalogue& state) {
        const bool due =
            !state.last_attempt || now - *state.last_attempt >= catalogue_refetch_interval;
        if ((!due && !force) || state.in_progress) {
            return false;
        }
        state.in_progress = true;
        return true;
    });
    if (start) {
        std::thread([catalogue, repaint] { fetch_online_catalogue(catalogue, repaint); }).detach();
    }
}

void fetch_online_catalogue(const Shared<OnlineCatalogue>& catalogue,
                            const RepaintRequest& repaint) {
    const std::optional<std::uint64_t> accepted_here =
        catalogue.with([](const OnlineCatalogue& state) { return state.publication; });
    Result<VerifiedCatalogue> result = download_verified_catalogue(accepted_here);
    catalogue.with([&](OnlineCatalogue& state) {
        if (result) {
            state.entries = std::move(result->entries);
            state.expiration = result->dates.expiration;
            if (result->dates.publication &&
                (!state.publication || *result->dates.publication > *state.publication)) {
                state.publication = result->dates.publication;
            }
            state.error.reset();
        } else {
            state.error = result.error();
        }
        state.in_progress = false;
        state.last_attempt = std::chrono::steady_clock::now();
    });
    if (repaint) {
        repaint();
    }
}

} // namespace morvane
