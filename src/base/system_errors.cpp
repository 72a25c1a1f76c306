/*
 * Puts system error numbers into French words, and finds or replaces those causes inside longer
 * texts. One constant table serves all three functions: the first looks a number up, the second
 * swaps the system's own wording for the table's, and the third recognises a French cause already
 * present in a text. No state changes between calls.
 */
#include "base/system_errors.h"

#include <cerrno>
#include <cstring>

namespace morvane {
namespace {

struct Cause {
    int error;
    const char* words;
};

// The causes the system gives behind copies, renames, folder creation, writes and runs, as a user
// of the launcher would say them.
constexpr Cause causes[] = {
    {EPERM, "opération non permise"},
    {ENOENT, "fichier introuvable"},
    {EIO, "erreur de lecture ou d'écriture du disque"},
    {ENOMEM, "mémoire insuffisante"},
    {EACCES, "permission refusée"},
    {EBUSY, "fichier ou volume occupé"},
    {EEXIST, "existe déjà"},
    {EXDEV, "sur un autre volume"},
    {ENOTDIR, "n'est pas un dossier"},
    {EISDIR, "est un dossier"},
    {EINVAL, "demande invalide"},
    {ENFILE, "trop de fichiers ouverts sur ce Mac"},
    {EMFILE, "trop de fichiers ouverts"},
    {ETXTBSY, "programme en cours d'utilisation"},
    {EFBIG, "fichier trop grand pour ce disque"},
    {ENOSPC, "disque plein"},
    {EROFS, "volume en lecture seule"},
    {EMLINK, "trop de liens"},
    {ENAMETOOLONG, "nom trop long"},
    {ENOTEMPTY, "dossier non vide"},
    {ELOOP, "un lien symbolique là où il ne peut y en avoir"},
    {EDQUOT, "quota du disque dépassé"},
    {ESTALE, "volume réseau à reconnecter"},
    {ENOEXEC, "n'est pas un programme de ce Mac"},
    {ETIMEDOUT, "délai dépassé"},
    {ECONNREFUSED, "connexion refusée"},
    {EHOSTUNREACH, "machine injoignable"},
    {ENETUNREACH, "réseau injoignable"},
    {ECANCELED, "annulé"},
    {EINTR, "interrompu"},
    {EAGAIN, "ressource momentanément indisponible"},
    {ESRCH, "processus introuvable"},
};

} // namespace

std::string system_error_text(int error_number) {
    for (const Cause& cause : causes) {
        if (cause.error == error_number) {
            return cause.words;
        }
    }
    return "erreur du système n° " + std::to_string(error_number) + " (" +
           std::strerror(error_number) + ")";
}

std::string with_french_causes(std::string text) {
    for (const Cause& cause : causes) {
        // Asking the system for its wording, instead of storing it, keeps the search in step with
        // what strerror returns here.
        const std::string english = std::strerror(cause.error);
        // An empty search text matches at every position, so the loop below would insert the
        // French words without end.
        if (english.empty()) {
            continue;
        }
        // The search resumes after the inserted words, so a replacement is not searched again for
        // the same cause.
        for (std::size_t at = text.find(english); at != std::string::npos;
             at = text.find(english, at + std::strlen(cause.words))) {
            text.replace(at, english.size(), cause.words);
        }
    }
    return text;
}

std::string_view french_cause_in(std::string_view text) {
    std::string_view found;
    for (const Cause& cause : causes) {
        const std::string_view words = cause.words;
        // Only a strictly longer match wins: "trop de fichiers ouverts sur ce Mac" is not
        // displaced by the "trop de fichiers ouverts" it contains.
        if (words.size() > found.size() && text.find(words) != std::string_view::npos) {
            found = words;
        }
    }
    // The view points at the table's literals, not into `text`, so it stays valid after `text` is
    // gone.
    return found;
}

} // namespace morvane
