/*
 * Makes throwaway Ed25519 keys through OpenSSL and turns keys, signatures and digests into text.
 * Everything binary passes through to_hex, so all of it comes out as lower-case hexadecimal.
 */
#include "support/signing.h"

#include <openssl/evp.h>
#include <stdexcept>
#include <vector>

namespace morvane::testing {

SigningKey::SigningKey() : key_(nullptr) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_) != 1) {
        throw std::runtime_error("Ed25519 key generation failed");
    }
    EVP_PKEY_CTX_free(context);
}

SigningKey::~SigningKey() {
    EVP_PKEY_free(key_);
}

std::string SigningKey::public_key_text() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    return to_hex(raw, size) + "\n";
}

std::string SigningKey::sign(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
    // one call, hence EVP_DigestSign without updates.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    unsigned char signature[64];
    // Goes in as the buffer's capacity and comes back as the length written.
    std::size_t size = sizeof signature;
    EVP_DigestSign(context, signature, &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return to_hex(signature, size);
}

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so the byte 0x4f becomes "4f".
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    // Large enough for any OpenSSL digest; SHA-256 fills 32 bytes, giving 64 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return to_hex(digest, size);
}

} // namespace morvane::testing
