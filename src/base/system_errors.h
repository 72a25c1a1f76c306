#pragma once

#include <string>
#include <string_view>

namespace morvane {

// An error number in the user's words, in French: "volume en lecture seule", "disque plein",
// "permission refusée", "fichier introuvable"… A number with no such words keeps the system's
// own text beside it.
std::string system_error_text(int error_number);

// `text` with the system's English words for the error numbers of that table (as a tool such as
// ditto prints them: "Read-only file system") replaced by the French ones.
std::string with_french_causes(std::string text);

// The French words of that table that `text` holds (the longest, when one holds another), or
// nothing.
std::string_view french_cause_in(std::string_view text);

} // namespace morvane
