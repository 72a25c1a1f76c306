#pragma once

#include "base/result.h"
#include "catalogue/app_entry.h"
#include "enligne/catalogue_dates.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A catalogue's bytes and its signature's, judged: read only once the signature over its exact
// bytes is the publisher's and it is not older than the newest one accepted.
namespace morvane {

// A catalogue that was verified and read, with its dates and what identifies its bytes.
struct VerifiedCatalogue {
    std::vector<AppEntry> entries;
    CatalogueDates dates;
    std::string sha256;
};

// The catalogue, verified with the publisher's key (its text form) and judged against the
// newest one accepted at `now`; otherwise the French text that says why it is refused.
Result<VerifiedCatalogue> verify_catalogue(std::string_view bytes, std::string_view signature_text,
                                           std::string_view publisher_key,
                                           const std::optional<AcceptedCatalogue>& accepted,
                                           std::int64_t now);

} // namespace morvane
