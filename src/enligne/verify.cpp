#include "enligne/verify.h"

#include "base/files.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

constexpr std::size_t block_size = 1024 * 1024;

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

Result<std::string> file_sha256(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail{system_error_text(errno)};
    }
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<unsigned char> block(block_size);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return Fail{system_error_text(error)};
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

Status verify_file(const fs::path& path, const FileManifest& manifest) {
    std::error_code error;
    const std::uintmax_t measured = fs::file_size(path, error);
    const std::uint64_t size = error ? 0 : static_cast<std::uint64_t>(measured);
    if (manifest.size != 0 && size != manifest.size) {
        return Fail{"Téléchargement incomplet (" + std::to_string(size) + " octets sur " +
                    std::to_string(manifest.size) + ")."};
    }
    const Result<std::string> digest = file_sha256(path);
    if (!digest) {
        return Fail{digest.error()};
    }
    if (*digest != manifest.sha256) {
        return Fail{"Fichier téléchargé abîmé (empreinte SHA-256 différente) : réessaie."};
    }
    return success();
}

} // namespace morvane
