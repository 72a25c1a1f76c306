#pragma once

#include <string>

namespace morvane {

// A failure's text in French (a tool's English words for its cause replaced), with what to do
// about it after " — " when its cause is one the user can mend: a full disk, a read-only
// volume, a folder this user may not write in. Other texts come back otherwise as they are.
std::string with_what_to_do(const std::string& failure);

} // namespace morvane
