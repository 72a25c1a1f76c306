#include "platform/platform.h"

#include <libproc.h>
#include <sys/proc_info.h>
#include <unistd.h>

namespace morvane::platform {

std::vector<OwnProcess> own_processes() {
    std::vector<pid_t> pids(4096);
    const int count =
        ::proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    std::vector<OwnProcess> processes;
    const uid_t user = ::getuid();
    for (int i = 0; i < count; ++i) {
        proc_bsdinfo info{};
        if (::proc_pidinfo(pids[i], PROC_PIDTBSDINFO, 0, &info, sizeof info) !=
                static_cast<int>(sizeof info) ||
            info.pbi_uid != user) {
            continue;
        }
        // The executable's whole name, from its path: the process name would be cut.
        char path[PROC_PIDPATHINFO_MAXSIZE] = {};
        OwnProcess process;
        if (::proc_pidpath(pids[i], path, sizeof path) > 0) {
            process.name = std::filesystem::path(path).filename().native();
            process.arguments.push_back(path);
        } else {
            process.name = info.pbi_comm;
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

} // namespace morvane::platform
