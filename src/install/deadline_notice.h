#pragma once

#include <string>
#include <vector>

// Past an update's deadline, the users who have the app open are told when it closes.
namespace morvane {

// Shows `text` in the session of each of these users (as themselves when it is not the one
// running); their names, ", " between them.
std::string tell_users_of_closing(const std::string& text, const std::vector<unsigned>& users);

} // namespace morvane
