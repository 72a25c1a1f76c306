#include "enligne/catalogue_fetch.h"

#include "base/files.h"
#include "base/result.h"
#include "base/text.h"
#include "catalogue/catalogue.h"
#include "enligne/server.h"
#include "enligne/signature.h"

#include <cerrno>
#include <thread>

namespace morvane {
namespace {

constexpr const char* refused = "Catalogue en ligne non authentique : signature refusée.";

// Downloads the catalogue and its signature, and reads the catalogue only once the signature
// over its exact bytes is the publisher's.
Result<std::vector<AppEntry>> download_verified_catalogue() {
    const fs::path folder = online_cache_dir();
    const fs::path catalogue = folder / "catalogue.json";
    const fs::path signature = folder / "catalogue.json.sig";
    if (Status got = curl_download(server_url("catalogue.json"), catalogue); !got) {
        return Fail{got.error()};
    }
    if (Status got = curl_download(server_url("catalogue.json.sig"), signature); !got) {
        return Fail{got.error()};
    }
    const Result<std::string> bytes = read_file(catalogue);
    if (!bytes) {
        return Fail{bytes.error()};
    }
    const Result<std::string> signature_text = read_file(signature);
    if (!signature_text) {
        return Fail{signature_text.error()};
    }
    if (!is_valid_utf8(*signature_text)) {
        return Fail{system_error_text(EILSEQ)};
    }
    const auto key = decode_public_key(server_settings().publisher_key);
    const auto decoded = decode_signature(*signature_text);
    if (!key || !decoded || !verify_signature(*key, *decoded, *bytes)) {
        return Fail{refused};
    }
    return parse_catalogue(utf8_lossy(*bytes));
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
    Result<std::vector<AppEntry>> result = download_verified_catalogue();
    catalogue.with([&](OnlineCatalogue& state) {
        if (result) {
            state.entries = std::move(*result);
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
