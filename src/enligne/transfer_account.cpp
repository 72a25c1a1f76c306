/*
 * Chooses the account that transfers run as and carries bytes from its files into the caller's
 * own. find_transfer_account only looks an account up and checks it; set_transfer_account puts one
 * in force, and transfer_account returns a copy of it under the same lock. For a transfer, the
 * descriptor from make_incoming_file goes into the command through given_to, and given_file_path
 * gives the tool a path to it.
 */
#include "enligne/transfer_account.h"

#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

std::mutex account_lock;
std::optional<RunAccount> account_in_force;

std::optional<RunAccount> account_named(const std::string& name) {
    // The entry's strings live in this buffer, so only the two numbers leave the function. An
    // entry too long for it counts as not found.
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return RunAccount{found->pw_uid, found->pw_gid};
}

// A name nobody planted a file at beforehand (O_EXCL is what keeps the file safe): the system's
// randomness once a thread, a fast generator after it, since a batch makes hundreds.
std::string random_name() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = ".recu-";
    for (int i = 0; i < 12; ++i) {
        name += letters[random() % (sizeof letters - 1)];
    }
    return name;
}

} // namespace

Result<RunAccount> find_transfer_account(const std::optional<std::string>& named) {
    // A name that was given never falls back to another account: if it is unknown, the lookup
    // below fails.
    const std::string name =
        named ? *named
              : (account_named(dedicated_transfer_account) ? dedicated_transfer_account : "nobody");
    const std::optional<RunAccount> account = account_named(name);
    if (!account) {
        return Fail{"compte de travail « " + printable_text(name) + " » introuvable"};
    }
    if (account->uid == 0 || account->gid == 0) {
        return Fail{"compte de travail « " + printable_text(name) +
                    " » refusé : il a l'identité ou le groupe du superutilisateur"};
    }
    return *account;
}

void set_transfer_account(std::optional<RunAccount> account) {
    std::lock_guard guard(account_lock);
    account_in_force = account;
}

std::optional<RunAccount> transfer_account() {
    std::lock_guard guard(account_lock);
    return account_in_force;
}

Result<Descriptor> make_incoming_file(const fs::path& folder, const RunAccount& account) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path path = folder / random_name();
        Descriptor fd(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a name already taken is worth another try, with a new one; other errors end the
        // call at once.
        if (fd.get() < 0 && errno == EEXIST) {
            continue;
        }
        if (fd.get() < 0) {
            return Fail{system_error_text(errno)};
        }
        ::unlink(path.c_str());
        // The name is removed before the owner changes, so the account never owns a file that this
        // path still reaches. Giving a file to another user needs the superuser's rights.
        if (::fchown(fd.get(), account.uid, account.gid) != 0) {
            return Fail{system_error_text(errno)};
        }
        return fd;
    }
    return Fail{system_error_text(EEXIST)};
}

ToolCommand given_to(const RunAccount& account, ToolCommand command,
                     const std::vector<int>& files) {
    command.account = account;
    command.given_files = files;
    return command;
}

std::string given_file_path(std::size_t index) {
    // Descriptors 0 to 2 are the standard streams, so index 0 gives /dev/fd/3. The index follows
    // the order of the files passed to given_to.
    return "/dev/fd/" + std::to_string(3 + index);
}

Status copy_incoming(int incoming, const fs::path& output, std::uint64_t limit) {
    std::error_code ignored;
    // A failed removal shows up just below, where O_EXCL refuses an output that still exists.
    fs::remove(output, ignored);
    Descriptor copy(
        ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (copy.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    // A batch copies hundreds of small contents: the block is no larger than one needs.
    std::vector<char> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 20, limit + 1)));
    std::uint64_t offset = 0;
    // The one byte past the limit lets the caller see an overlong file by its size: with a limit
    // of 10, a file of 25 bytes leaves 11 in the output, and the call still succeeds.
    while (offset <= limit) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), limit + 1 - offset));
        // Reading at an explicit offset leaves alone the descriptor's own position, which a
        // process that inherited it shares.
        const ssize_t got = ::pread(incoming, block.data(), wanted, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Fail{system_error_text(errno)};
        }
        if (got == 0) {
            break;
        }
        if (const int error = write_all(copy.get(), {block.data(), static_cast<std::size_t>(got)});
            error != 0) {
            return Fail{system_error_text(error)};
        }
        offset += static_cast<std::uint64_t>(got);
    }
    return success();
}

} // namespace morvane
