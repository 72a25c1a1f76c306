#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The two signed dates that keep an old catalogue from being passed off as the current one: its
// publication number, which grows with every catalogue the publisher signs, and its expiry.
// Catalogues from before these dates have neither; they are read as before until a catalogue
// with a number has been accepted, and refused from then on.
namespace morvane {

namespace fs = std::filesystem;

struct CatalogueDates {
    std::optional<std::uint64_t> publication; // "publication": an integer, 0 or more
    std::optional<std::int64_t> expiration;   // "expiration": Unix time, in seconds
};

// The dates at the root of a catalogue's text; a missing or malformed one is absent.
CatalogueDates read_catalogue_dates(std::string_view text);

// Whether a catalogue is older than the newest one accepted so far (`accepted`), and must be
// refused. The same number again is the same publication, fetched once more.
bool is_older_than_accepted(const CatalogueDates& dates, std::optional<std::uint64_t> accepted);

// The newest publication number this launcher has accepted, kept between runs.
fs::path accepted_publication_path();
std::optional<std::uint64_t> read_accepted_publication();
Status remember_accepted_publication(std::uint64_t publication);

} // namespace morvane
