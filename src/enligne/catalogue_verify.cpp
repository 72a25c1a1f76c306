/*
 * Turns the raw bytes of a catalogue and its signature into entries, in a fixed order: signature,
 * then dates, then content. Each step runs only if the one before it passed, so the JSON is not
 * looked at until the signature matches. Nothing is recorded here: the accepted catalogue is only
 * compared against, and remembering the new one is left to the caller.
 */
#include "enligne/catalogue_verify.h"

#include "base/system_errors.h"
#include "base/text.h"
#include "catalogue/catalogue.h"
#include "enligne/contenus/sha256.h"
#include "enligne/signature.h"

#include <cerrno>

namespace morvane {
namespace {

constexpr const char* refused = "Catalogue en ligne non authentique : signature refusée.";
constexpr const char* replayed = "Catalogue en ligne plus ancien que le dernier reçu : refusé.";
constexpr const char* other_bytes =
    "Catalogue en ligne différent de celui déjà reçu sous le même numéro : refusé.";
constexpr const char* too_far_ahead = "Catalogue en ligne daté de plus d'un jour dans le futur : "
                                      "refusé (vérifier l'horloge de ce Mac).";

} // namespace

Result<VerifiedCatalogue> verify_catalogue(std::string_view bytes, std::string_view signature_text,
                                           std::string_view publisher_key,
                                           const std::optional<AcceptedCatalogue>& accepted,
                                           std::int64_t now) {
    if (!is_valid_utf8(signature_text)) {
        return Fail{system_error_text(EILSEQ)};
    }
    const auto key = decode_public_key(std::string(publisher_key));
    const auto decoded = decode_signature(std::string(signature_text));
    // The key and the signature are dereferenced only after both have decoded; a malformed one
    // gives the same refusal as a signature that does not match.
    if (!key || !decoded || !verify_signature(*key, *decoded, bytes)) {
        return Fail{refused};
    }
    Sha256 digest;
    // The digest covers the bytes as signed, not the converted text below, in which invalid UTF-8
    // may have been replaced.
    digest.add(bytes);
    const std::string sha256 = digest.hex();
    const std::string text = utf8_lossy(bytes);
    const CatalogueDates dates = read_catalogue_dates(text);
    switch (judge_catalogue(dates, sha256, accepted, now)) {
    case CatalogueVerdict::Older:
        return Fail{replayed};
    case CatalogueVerdict::OtherBytes:
        return Fail{other_bytes};
    case CatalogueVerdict::TooFarAhead:
        return Fail{too_far_ahead};
    case CatalogueVerdict::Accepted:
        break;
    }
    Result<std::vector<AppEntry>> entries = parse_catalogue(text);
    if (!entries) {
        return Fail{entries.error()};
    }
    for (AppEntry& entry : *entries) {
        // The expiry belongs to the catalogue as a whole, so it is copied into every entry; it
        // stays absent when the catalogue has none.
        entry.online->catalogue_expiration = dates.expiration;
    }
    return VerifiedCatalogue{std::move(*entries), dates, sha256};
}

} // namespace morvane
