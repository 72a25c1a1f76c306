/*
 * Reads the publication number and expiry out of a catalogue's JSON, judges them against the
 * newest catalogue accepted so far, and keeps that newest one on disk between runs. Judging is
 * pure: it takes the record and the clock as arguments and stores nothing, so a caller reads the
 * record first and saves the newly accepted one afterwards. The record lives in two files, which
 * reading merges by the same rule that decides whether a save is needed.
 */
#include "enligne/catalogue_dates.h"

#include "app/agent_link.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/text.h"
#include "enligne/contenus/sha256.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

namespace morvane {
namespace {

using nlohmann::json;

// The files hold a number in decimal and, for one of them, a SHA-256 in hexadecimal.
constexpr std::uint64_t longest_kept_text = 128;

} // namespace

CatalogueDates read_catalogue_dates(std::string_view text) {
    CatalogueDates dates;
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // either, so bad text and a root of another type both end as two absent dates.
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object()) {
        return dates;
    }
    if (const auto found = root.find("publication"); found != root.end()) {
        if (found->is_number_unsigned()) {
            dates.publication = found->get<std::uint64_t>();
        } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
            dates.publication = static_cast<std::uint64_t>(found->get<std::int64_t>());
        }
    }
    if (const auto found = root.find("expiration"); found != root.end()) {
        // The JSON library also counts unsigned values as integers, so this branch takes the
        // signed ones. Unsigned values follow below and are kept only up to the largest int64; a
        // larger one, a fraction or a string leaves the expiry absent.
        if (found->is_number_integer() && !found->is_number_unsigned()) {
            dates.expiration = found->get<std::int64_t>();
        } else if (found->is_number_unsigned() &&
                   found->get<std::uint64_t>() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            dates.expiration = static_cast<std::int64_t>(found->get<std::uint64_t>());
        }
    }
    return dates;
}

// The order of the tests matters: the lead over the clock is checked even when nothing was
// accepted before, because a first number far in the future would make later ones count as older.
CatalogueVerdict judge_catalogue(const CatalogueDates& dates, const std::string& sha256,
                                 const std::optional<AcceptedCatalogue>& accepted,
                                 std::int64_t now) {
    if (dates.publication) {
        std::int64_t lead = publication_lead_limit;
        if (dates.expiration &&
            *dates.publication < static_cast<std::uint64_t>(*dates.expiration)) {
            // The validity shortens the allowed lead. With now = 1000000, publication = 1005000
            // and expiration = 1008600, the lead is min(86400, 3600) = 3600; the number is 5000
            // ahead, so the result is TooFarAhead. Without an expiration the same number passes
            // this test.
            lead = std::min<std::int64_t>(lead, *dates.expiration -
                                                    static_cast<std::int64_t>(*dates.publication));
        }
        // The subtraction is unsigned and would wrap for a number in the past, so it is reached
        // only once the publication is known to exceed the clock.
        if (now >= 0 && *dates.publication > static_cast<std::uint64_t>(now) &&
            *dates.publication - static_cast<std::uint64_t>(now) >
                static_cast<std::uint64_t>(lead)) {
            return CatalogueVerdict::TooFarAhead;
        }
    }
    if (!accepted) {
        return CatalogueVerdict::Accepted;
    }
    if (!dates.publication || *dates.publication < accepted->publication) {
        return CatalogueVerdict::Older;
    }
    // Bytes can be compared only when the record has a digest; an equal number kept without one is
    // accepted.
    if (*dates.publication == accepted->publication && !accepted->sha256.empty() &&
        accepted->sha256 != sha256) {
        return CatalogueVerdict::OtherBytes;
    }
    return CatalogueVerdict::Accepted;
}

// An absent side loses to a present one. At equal numbers `b` wins only when `a` has no digest;
// when both have one, `a` stays, so the argument order matters to callers.
std::optional<AcceptedCatalogue> newer_accepted(std::optional<AcceptedCatalogue> a,
                                                std::optional<AcceptedCatalogue> b) {
    if (!a || !b) {
        return a ? a : b;
    }
    if (a->publication != b->publication) {
        return a->publication > b->publication ? a : b;
    }
    return a->sha256.empty() ? b : a;
}

fs::path accepted_publication_path(const RunScope& scope) {
    return settings_dir(scope) / "catalogue-publication.txt";
}

fs::path accepted_catalogue_digest_path(const RunScope& scope) {
    return settings_dir(scope) / "catalogue-publication.sha256";
}

namespace {

// The small text of a kept file, when it is a regular file that holds no more than it should.
std::optional<std::string> read_kept_text(const fs::path& path) {
    // The longest record is 20 digits, a space, 64 hexadecimal digits and a line break, 86 bytes
    // in all, which fits the limit. A failed read and an absent text both come back as nothing.
    const Result<std::optional<std::string>> text =
        read_regular_file_at_most(path, longest_kept_text);
    if (!text || !*text) {
        return std::nullopt;
    }
    return **text;
}

std::optional<std::uint64_t> read_number(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be digits: "12x" stops before its end, and a number beyond 64 bits
    // reports a failure.
    if (failure != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<AcceptedCatalogue> read_accepted_catalogue(const RunScope& scope) {
    std::optional<AcceptedCatalogue> from_number;
    if (const std::optional<std::string> text = read_kept_text(accepted_publication_path(scope))) {
        if (const std::optional<std::uint64_t> number = read_number(trim_white_space(*text))) {
            from_number = AcceptedCatalogue{*number, ""};
        }
    }
    // "{number} {sha256}": written before the number, so it may be one publication ahead.
    std::optional<AcceptedCatalogue> from_digest;
    if (const std::optional<std::string> text =
            read_kept_text(accepted_catalogue_digest_path(scope))) {
        from_digest = parse_accepted_catalogue_text(*text);
    }
    // When both files hold the same number, the first has no digest, so the record with the digest
    // is returned.
    return newer_accepted(from_number, from_digest);
}

Status remember_if_newer(const std::optional<AcceptedCatalogue>& kept,
                         const AcceptedCatalogue& seen, const RunScope& scope) {
    // Equality covers the digest too: a kept 7 without digest and a seen 7 with one gives `seen`,
    // which is written. If both have digests at 7, `kept` comes back and the disk is left alone.
    if (newer_accepted(kept, seen) == kept) {
        return success();
    }
    return remember_accepted_catalogue(seen, scope);
}

std::string accepted_catalogue_text(const AcceptedCatalogue& accepted) {
    return std::to_string(accepted.publication) + " " + accepted.sha256 + "\n";
}

std::optional<AcceptedCatalogue> parse_accepted_catalogue_text(std::string_view text) {
    const std::vector<std::string_view> fields = split_text(trim_white_space(text), " ");
    // A record with an empty digest does not survive the round trip, since the second field must
    // be a SHA-256.
    if (fields.size() != 2 || !is_sha256_hex(fields[1])) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> number = read_number(fields[0]);
    if (!number) {
        return std::nullopt;
    }
    return AcceptedCatalogue{*number, std::string(fields[1])};
}

Status remember_accepted_catalogue(const AcceptedCatalogue& accepted, const RunScope& scope) {
    if (scope.by_worker) {
        // The system's record, kept by the privileged part: it keeps the newer of the two.
        return ask_agent_done(AgentRequest::AcceptedCatalogue, accepted_catalogue_text(accepted));
    }
    std::error_code error;
    fs::create_directories(settings_dir(scope), error);
    if (error) {
        return Fail{system_error_text(error.value())};
    }
    const std::string number = std::to_string(accepted.publication);
    // Going first, the digest file is the one ahead if the run stops between the two writes, and
    // reading then picks its higher number. In the other order the newer number would be left
    // without its digest, and other bytes under that number could not be told apart.
    if (Status kept = write_file_replacing(accepted_catalogue_digest_path(scope),
                                           accepted_catalogue_text(accepted));
        !kept) {
        return kept;
    }
    return write_file_replacing(accepted_publication_path(scope), number + "\n");
}

} // namespace morvane
