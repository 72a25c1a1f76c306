/*
 * Runs the folder chooser as a tool and turns its output into an answer.
 */
#include "install/folder_chooser.h"

#include "install/tools.h"

namespace morvane {

Result<std::optional<std::filesystem::path>> choose_folder(std::string_view prompt) {
    const Result<ToolOutput> answer = run_tool(tools::choose_folder(prompt));
    // A non-zero exit is not caught here: chosen_folder receives it with the output.
    if (!answer) {
        return Fail{"osascript : " + answer.error()};
    }
    return tools::chosen_folder(*answer);
}

} // namespace morvane
