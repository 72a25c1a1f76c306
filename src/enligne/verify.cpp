/*
 * Checks a file on disk against its manifest, size first and digest second, so that a file of the
 * wrong size is refused without being read. The two checks also stand alone for callers that
 * already hold the figures. System errors and mismatches both come back as failure texts.
 */
#include "enligne/verify.h"

#include "base/files.h"
#include "enligne/contenus/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

constexpr std::size_t block_size = 1024 * 1024;

} // namespace

Result<std::string> file_sha256(const fs::path& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return Fail{system_error_text(errno)};
    }
    Sha256 digest;
    std::vector<char> block(block_size);
    for (;;) {
        const ssize_t got = ::read(fd.get(), block.data(), block.size());
        if (got < 0) {
            // A signal interrupted the read before it brought anything: try again.
            if (errno == EINTR) {
                continue;
            }
            return Fail{system_error_text(errno)};
        }
        if (got == 0) {
            return digest.hex();
        }
        // A read may bring less than a block, so only the bytes received are hashed.
        digest.add({block.data(), static_cast<std::size_t>(got)});
    }
}

std::string incomplete_text(std::uint64_t size, std::uint64_t expected) {
    return "Téléchargement incomplet (" + std::to_string(size) + " octets sur " +
           std::to_string(expected) + ").";
}

Status check_size(std::uint64_t size, const FileManifest& manifest) {
    // A manifest size of 0 means none was announced, and any size passes.
    if (manifest.size != 0 && size != manifest.size) {
        return Fail{incomplete_text(size, manifest.size)};
    }
    return success();
}

Status check_digest(const std::string& sha256, const FileManifest& manifest) {
    // Compared as text: the manifest's digest must be in lower case, as file_sha256 writes it.
    if (sha256 != manifest.sha256) {
        return Fail{"Fichier téléchargé abîmé (empreinte SHA-256 différente) : réessaie."};
    }
    return success();
}

Status verify_file(const fs::path& path, const FileManifest& manifest) {
    std::error_code error;
    const std::uintmax_t measured = fs::file_size(path, error);
    // A size that cannot be read counts as 0: it fails against an announced size, and otherwise
    // file_sha256 meets the file next.
    if (Status size = check_size(error ? 0 : static_cast<std::uint64_t>(measured), manifest);
        !size) {
        return size;
    }
    const Result<std::string> digest = file_sha256(path);
    if (!digest) {
        return Fail{digest.error()};
    }
    return check_digest(*digest, manifest);
}

} // namespace morvane
