#pragma once

#include <memory>
#include <openssl/types.h>
#include <string>
#include <string_view>

namespace morvane::testing {

// An Ed25519 key pair made for one test, to sign catalogues as a publisher would.
class SigningKey {
  public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // 64 hexadecimal digits and a line break, as the launcher keeps its publisher key.
    std::string public_key_text() const;
    // The signature of the exact bytes, as 128 lower-case hexadecimal digits.
    std::string sign(std::string_view message) const;

  private:
    EVP_PKEY* key_;
};

std::string to_hex(const unsigned char* bytes, std::size_t size);
std::string sha256_hex(std::string_view bytes);

} // namespace morvane::testing
