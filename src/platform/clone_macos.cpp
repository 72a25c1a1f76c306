/*
 * Clones an open file with one fclonefileat call, which fails if the name exists.
 */
#include "platform/platform.h"

#include <cerrno>
#include <sys/clonefile.h>

namespace morvane::platform {

int clone_file_at(int source, int folder, const char* name) {
    return ::fclonefileat(source, folder, name, CLONE_NOFOLLOW) == 0 ? 0 : errno;
}

} // namespace morvane::platform
