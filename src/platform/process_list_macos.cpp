/*
 * Lists processes through libproc: one call takes all the ids, then each id is asked for its
 * details. A process can end between the two, so an id that no longer answers is passed over.
 */
#include "platform/platform.h"

#include <libproc.h>
#include <sys/proc_info.h>
#include <unistd.h>

namespace morvane::platform {
namespace {

std::vector<pid_t> every_process_id() {
    std::vector<pid_t> pids(4096);
    // The call returns how many ids it wrote; the resize cuts the unused zeros off, and a failure
    // (0 or less) gives an empty list.
    const int count =
        ::proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    pids.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return pids;
}

} // namespace

std::vector<OwnProcess> own_processes() {
    std::vector<OwnProcess> processes;
    const uid_t user = ::getuid();
    for (const pid_t pid : every_process_id()) {
        proc_bsdinfo info{};
        // Anything but a whole structure means that the process has ended or may not be looked at.
        if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) !=
                static_cast<int>(sizeof info) ||
            info.pbi_uid != user) {
            continue;
        }
        // The executable's whole name, from its path: the process name would be cut.
        char path[PROC_PIDPATHINFO_MAXSIZE] = {};
        OwnProcess process;
        // Only the path is known here, so arguments holds that one word, or none when the path is
        // refused.
        if (::proc_pidpath(pid, path, sizeof path) > 0) {
            process.name = std::filesystem::path(path).filename().native();
            process.arguments.push_back(path);
        } else {
            process.name = info.pbi_comm;
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

std::vector<RunningProgram> running_programs() {
    std::vector<RunningProgram> running;
    for (const pid_t pid : every_process_id()) {
        proc_bsdinfo info{};
        char path[PROC_PIDPATHINFO_MAXSIZE] = {};
        if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) !=
                static_cast<int>(sizeof info) ||
            ::proc_pidpath(pid, path, sizeof path) <= 0) {
            continue;
        }
        running.push_back({info.pbi_uid, {std::filesystem::path(path)}});
    }
    return running;
}

} // namespace morvane::platform
