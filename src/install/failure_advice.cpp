/*
 * Finds a failure's cause by searching its text for the system's wording of a few errno values,
 * since no error number comes with the string, and appends the matching advice.
 */
#include "install/failure_advice.h"

#include "base/system_errors.h"

#include <cerrno>

namespace morvane {

std::string with_what_to_do(const std::string& failure) {
    // A tool's English words for the cause (ditto's, say) read as the launcher's own.
    const std::string text = with_french_causes(failure);
    const struct {
        int error;
        const char* advice;
    } causes[] = {
        {ENOSPC, "libérer de la place, puis recommencer."},
        {EDQUOT, "libérer de la place, ou demander plus de place à l'administrateur du poste."},
        {EFBIG, "libérer de la place, ou choisir un dossier d'installation sur un autre disque."},
        {EROFS, "choisir un autre dossier d'installation."},
        {EACCES, "choisir un dossier où écrire, ou demander à l'administrateur du poste."},
        {EPERM, "choisir un dossier où écrire, ou demander à l'administrateur du poste."},
        {ESTALE, "reconnecter le volume, puis recommencer."},
        {EIO, "vérifier le disque, le volume ou la clé, puis recommencer."},
    };
    // The wording may sit anywhere in the text: "mise en place : " followed by the EROFS wording
    // gains " — choisir un autre dossier d'installation.". The first match in table order returns,
    // so one advice at most is added.
    for (const auto& cause : causes) {
        if (text.find(system_error_text(cause.error)) != std::string::npos) {
            return text + " — " + cause.advice;
        }
    }
    return text;
}

} // namespace morvane
