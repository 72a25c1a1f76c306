#pragma once

#include "base/files.h"
#include "base/result.h"
#include "install/tool_runner.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The superuser's run never talks to the network as the superuser: curl runs as an account of
// its own that owns nothing of the system, and writes only into unnamed files it is handed as
// descriptors. What it wrote is copied into the superuser's own file, from the very bytes that
// are verified, so that nothing it does later (a process it left behind, writing on) reaches
// what is installed.
namespace morvane {

namespace fs = std::filesystem;

// The account made for the transfers where the system has one.
inline constexpr const char* dedicated_transfer_account = "_morvane";

// The account named (gere.json "compte_travail"), else the dedicated one where the system has
// it, else "nobody"; a French text when it cannot serve (unknown, or with the superuser's
// identity or group).
Result<RunAccount> find_transfer_account(const std::optional<std::string>& named);

// The account the process's transfers run as; none: the process's own.
void set_transfer_account(std::optional<RunAccount> account);
std::optional<RunAccount> transfer_account();

// An unnamed file in `folder` for the account to write: its descriptor, readable and writable
// by the caller, the file the account's (nothing else can reach it by a path).
Result<Descriptor> make_incoming_file(const fs::path& folder, const RunAccount& account);

// `command` given to the account, with these files as its descriptors 3, 4…
ToolCommand given_to(const RunAccount& account, ToolCommand command, const std::vector<int>& files);

// The path by which a tool names its descriptor 3 + `index`.
std::string given_file_path(std::size_t index);

// Makes `output` anew and copies into it at most `limit` + 1 bytes of `incoming` from its start;
// the operating system's text on failure.
Status copy_incoming(int incoming, const fs::path& output, std::uint64_t limit);

} // namespace morvane
