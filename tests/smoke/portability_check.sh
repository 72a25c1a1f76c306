#!/bin/sh
# The portability check on a small tree of its own: Linux-only code in the Linux platform file
# and in comments passes; each kind planted anywhere else the macOS build compiles fails, named.
# Usage: portability_check.sh CHECK_SCRIPT
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/platform" "$tree/src/app" "$tree/demo" "$tree/tests"
cat > "$tree/src/platform/platform_linux.cpp" <<'EOF'
#include <linux/limits.h>
int made = pipe2(fds, O_CLOEXEC);
auto self = std::filesystem::read_symlink("/proc/self/exe");
EOF
cat > "$tree/src/app/clean.cpp" <<'EOF'
// Never read /proc here: macOS has none; pipe2 neither.
/* epoll and inotify are Linux's own */
int made = pipe(fds); // the close-on-exec flag is set under the spawn lock
const char* name = "processus";
EOF
printf 'int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);\n' > "$tree/tests/server.cpp"
if ! "$check" "$tree" > "$tree/out" 2>&1; then
    echo "a clean tree was refused:"
    cat "$tree/out"
    exit 1
fi

status=0
while IFS='|' read -r name line; do
    printf '%s\n' "$line" > "$tree/demo/planted.cpp"
    if "$check" "$tree" > "$tree/out" 2>&1; then
        echo "not caught: $name ($line)"
        status=1
    elif ! grep -q "demo/planted.cpp:1:.*macOS has no $name\$" "$tree/out"; then
        echo "caught but not named: $name"
        cat "$tree/out"
        status=1
    fi
done <<'EOF'
pipe2|    if (::pipe2(fds, O_CLOEXEC) != 0) {
accept4|int fd = accept4(listener, nullptr, nullptr, 0);
dup3|dup3(a, b, O_CLOEXEC);
closefrom|posix_spawn_file_actions_addclosefrom_np(&actions, 3);
O_PATH|int fd = open(path, O_PATH);
renameat2|renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
statx|statx(AT_FDCWD, path, 0, STATX_SIZE, &info);
memfd_create|int fd = memfd_create("x", 0);
epoll|int fd = epoll_create1(0);
inotify|#include <sys/inotify.h>
/proc|std::ifstream in("/proc/self/status");
sendfile|sendfile(out, in, nullptr, size);
copy_file_range|copy_file_range(in, nullptr, out, nullptr, size, 0);
prctl|prctl(PR_SET_NAME, "x");
linux/ headers|#include <linux/fs.h>
EOF
exit $status
