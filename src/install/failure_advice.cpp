#include "install/failure_advice.h"

#include "base/files.h"

#include <cerrno>

namespace morvane {

std::string with_what_to_do(const std::string& failure) {
    // The system's own words for the causes, as the failure texts carry them.
    const struct {
        int error;
        const char* advice;
    } causes[] = {
        {ENOSPC, "disque plein : libérer de la place, puis recommencer."},
        {EFBIG, "fichier trop grand pour ce disque, ou disque plein : libérer de la place, puis "
                "recommencer."},
        {EROFS, "volume en lecture seule : choisir un autre dossier d'installation."},
        {EACCES, "droits insuffisants : choisir un dossier où écrire, ou demander à "
                 "l'administrateur du poste."},
    };
    for (const auto& cause : causes) {
        if (failure.find(system_error_text(cause.error)) != std::string::npos) {
            return failure + " — " + cause.advice;
        }
    }
    return failure;
}

} // namespace morvane
