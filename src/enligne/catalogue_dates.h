#pragma once

#include "app/run_scope.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

// How far ahead of the station's clock a publication number (the publish time, in seconds) may
// be: a day, for a station whose clock is set badly by hours, and never more than the
// catalogue's own validity. A number past it cannot come from the publisher, which refuses to
// publish it, and accepted it would lock every later catalogue out.
inline constexpr std::int64_t publication_lead_limit = 24 * 60 * 60;

// The newest catalogue this launcher has accepted: its publication number, and the SHA-256 of
// its bytes (empty when not known: a number kept by an earlier version of the launcher).
struct AcceptedCatalogue {
    std::uint64_t publication = 0;
    std::string sha256;
    bool operator==(const AcceptedCatalogue&) const = default;
};

// Why a signed catalogue is refused, if it is.
enum class CatalogueVerdict {
    Accepted,
    Older,       // a smaller number than the one accepted, or none once one was
    OtherBytes,  // the number accepted, but other bytes than the catalogue accepted under it
    TooFarAhead, // a number further ahead of the clock than `publication_lead_limit`
};

// Judges a signed catalogue, of these dates and bytes (`sha256`), against the newest one accepted
// so far, at `now` (Unix time). The same number again is the same publication, fetched once more:
// accepted only for the same bytes.
CatalogueVerdict judge_catalogue(const CatalogueDates& dates, const std::string& sha256,
                                 const std::optional<AcceptedCatalogue>& accepted,
                                 std::int64_t now);

// The newer of two accepted catalogues (by number; at an equal number, the one whose bytes are
// known).
std::optional<AcceptedCatalogue> newer_accepted(std::optional<AcceptedCatalogue> a,
                                                std::optional<AcceptedCatalogue> b);

// The newest catalogue accepted, kept between runs: its number in "catalogue-publication.txt"
// (the number alone, as earlier versions of the launcher read it) and its number and SHA-256 in
// "catalogue-publication.sha256" (written first), in the settings folder of whose run it is.
fs::path accepted_publication_path(const RunScope& scope);
fs::path accepted_catalogue_digest_path(const RunScope& scope);
std::optional<AcceptedCatalogue> read_accepted_catalogue(const RunScope& scope);
Status remember_accepted_catalogue(const AcceptedCatalogue& accepted, const RunScope& scope);
// Keeps `seen` when it is newer than `kept` (the record as read); nothing to do otherwise.
Status remember_if_newer(const std::optional<AcceptedCatalogue>& kept,
                         const AcceptedCatalogue& seen, const RunScope& scope);
// "<number> <sha256>\n", as the record keeps it, and back (none for anything else).
std::string accepted_catalogue_text(const AcceptedCatalogue& accepted);
std::optional<AcceptedCatalogue> parse_accepted_catalogue_text(std::string_view text);

} // namespace morvane
