#pragma once

#include "base/result.h"

#include <filesystem>
#include <memory>
#include <openssl/types.h>
#include <string>
#include <string_view>

namespace morvane::publier {

namespace fs = std::filesystem;

// The publisher's Ed25519 private key. On disk it is a PKCS#8 PEM file ("BEGIN PRIVATE KEY"),
// the form `openssl genpkey -algorithm ed25519` writes, so the usual tools can read it too.
class PrivateKey {
  public:
    static Result<PrivateKey> generate();
    // Refuses a file that others than its owner may read: a signing key that leaked once can
    // sign catalogues for every station until each launcher is rebuilt with a new one.
    static Result<PrivateKey> read(const fs::path& file);

    // Creates `file` readable and writable by its owner only; an existing file is never replaced.
    Status write_new(const fs::path& file) const;

    // 64 hexadecimal digits and a line break, the way the launcher keeps its publisher key.
    std::string public_key_text() const;

    // The Ed25519 signature of the exact bytes, as 128 lower-case hexadecimal digits.
    Result<std::string> sign(std::string_view message) const;

  private:
    struct Deleter {
        void operator()(EVP_PKEY* key) const;
    };
    explicit PrivateKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, Deleter> key_;
};

} // namespace morvane::publier
