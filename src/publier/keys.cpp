/*
 * Creates, loads and stores an Ed25519 private key and signs text with it, through OpenSSL. A key
 * comes either from generate or from read, which checks the opened file before parsing its PEM;
 * both hand the raw EVP_PKEY to a PrivateKey, whose deleter frees it. write_new, public_key_text
 * and sign then work on that key without changing it. Failures come back as a Fail with a French
 * message, except in public_key_text, which returns an empty string.
 */
#include "publier/keys.h"

#include "base/files.h"
#include "base/text.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::publier {
namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// Private key bytes are wiped from memory as soon as they are no longer needed.
class SecretText {
  public:
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::string bytes;
};

// Appends to `into` until read returns 0, so the key may arrive in several pieces; an interrupted
// call is simply tried again. The stack buffer holds key bytes too, hence the wipe before both
// returns.
Status read_secret(int fd, SecretText& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            OPENSSL_cleanse(buffer, sizeof buffer);
            return Fail{system_error_text(error)};
        }
        if (got == 0) {
            OPENSSL_cleanse(buffer, sizeof buffer);
            return success();
        }
        into.bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

void PrivateKey::Deleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

Result<PrivateKey> PrivateKey::generate() {
    std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &key) != 1) {
        return Fail{"Impossible de créer une clé Ed25519 (OpenSSL)."};
    }
    return PrivateKey(key);
}

Result<PrivateKey> PrivateKey::read(const fs::path& file) {
    const std::string shown = "« " + file.string() + " »";
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, and
    // O_NOCTTY keeps a terminal from becoming the controlling one; both kinds are then refused by
    // the S_ISREG test.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return Fail{"Clé privée " + shown + " illisible : " + system_error_text(errno)};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Fail{"Clé privée " + shown + " : ce n'est pas un fichier."};
    }
    // Masks the group and other bits, any of which refuses the file: 0640 gives 040 and is
    // refused, 0600 gives 0 and passes. The mode comes from the open descriptor, so it belongs to
    // the very file that is read below.
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        return Fail{"Clé privée " + shown +
                    " lisible par d'autres que son propriétaire : protège-la (chmod 600) "
                    "ou crée une nouvelle clé."};
    }
    SecretText pem;
    const Status read = read_secret(fd, pem);
    ::close(fd);
    if (!read) {
        return Fail{"Clé privée " + shown + " illisible : " + read.error()};
    }
    std::unique_ptr<BIO, BioDeleter> bio(
        BIO_new_mem_buf(pem.bytes.data(), static_cast<int>(pem.bytes.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) {
        return Fail{"Clé privée " + shown +
                    " illisible : ce n'est pas une clé PEM (BEGIN PRIVATE KEY)."};
    }
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        // No PrivateKey owns the key yet, so this return has to free it by hand.
        EVP_PKEY_free(key);
        return Fail{"Clé privée " + shown + " : ce n'est pas une clé Ed25519."};
    }
    return PrivateKey(key);
}

Status PrivateKey::write_new(const fs::path& file) const {
    const std::string shown = "« " + file.string() + " »";
    // The secure-heap BIO wipes its buffer when freed.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        return Fail{"Impossible d'écrire la clé privée (OpenSSL)."};
    }
    // `data` points into the BIO's own buffer, without a copy: `bio` must outlive the write below.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);

    // O_EXCL: an existing key is someone's signing identity; replacing it by accident would
    // leave every launcher built with the old public key refusing new catalogues.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return Fail{shown + " existe déjà : une clé n'est jamais remplacée, choisis un autre "
                                "fichier."};
        }
        return Fail{"Impossible de créer " + shown + " : " + system_error_text(errno)};
    }
    // The creation mode went through the umask; the key must be exactly owner-only.
    Status outcome = ::fchmod(fd, 0600) == 0 ? success() : Fail{system_error_text(errno)};
    // The first failure stays in `outcome` and the later steps are skipped, except close, which
    // runs in each case and whose error counts only if nothing failed before.
    if (outcome) {
        if (const int error =
                write_all(fd, std::string_view(data, static_cast<std::size_t>(length)));
            error != 0) {
            outcome = Fail{system_error_text(error)};
        }
    }
    if (outcome && ::fsync(fd) != 0) {
        outcome = Fail{system_error_text(errno)};
    }
    if (::close(fd) != 0 && outcome) {
        outcome = Fail{system_error_text(errno)};
    }
    // O_EXCL means that this call created the file, so the removal is not aimed at an earlier key;
    // a partial file left behind would make the next attempt stop at EEXIST.
    if (!outcome) {
        ::unlink(file.c_str());
        return Fail{"Impossible d'écrire " + shown + " : " + outcome.error()};
    }
    return success();
}

std::string PrivateKey::public_key_text() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1) {
        return "";
    }
    return hex_text(raw, size) + "\n";
}

Result<std::string> PrivateKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Ed25519 does its own hashing, so no digest is named, and OpenSSL signs with it in one call
    // over the whole message. The 64 signature bytes become 128 digits.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        size != sizeof signature) {
        return Fail{"Signature du catalogue impossible (OpenSSL)."};
    }
    return hex_text(signature, size);
}

} // namespace morvane::publier
