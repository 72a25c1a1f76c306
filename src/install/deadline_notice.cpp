/*
 * Starts one notice per user without going through as_user for the running one, and joins their
 * names.
 */
#include "install/deadline_notice.h"

#include "base/users.h"
#include "install/tool_runner.h"
#include "install/tools.h"

#include <unistd.h>

namespace morvane {

std::string tell_users_of_closing(const std::string& text, const std::vector<unsigned>& users) {
    std::string who;
    const unsigned me = ::geteuid();
    for (const unsigned uid : users) {
        const ToolCommand notice = tools::notify("Morvane Tools", text);
        // Running as 501 with users 501 and 502, only the second goes through as_user.
        start_tool(uid == me ? notice : tools::as_user(uid, notice));
        who += (who.empty() ? "" : ", ") + user_name(uid);
    }
    return who;
}

} // namespace morvane
