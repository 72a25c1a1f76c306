#include "enligne/catalogue_fetch.h"

#include "app/result.h"

#include <thread>

namespace morvane {
namespace {

Result<std::vector<AppEntry>> download_verified_catalogue() {
    return Fail{"Catalogue en ligne indisponible dans cette version."};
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
