/*
 * Turns hexadecimal text into fixed-size keys and signatures, and checks Ed25519 signatures
 * through OpenSSL. Both decoders end in the same strict digit parser and differ in what they strip
 * first. Decoding failures come back as an empty optional, while verification answers false for a
 * setup failure and a mismatch alike.
 */
#include "enligne/signature.h"

#include "base/text.h"

#include <memory>
#include <openssl/evp.h>
#include <string>

namespace morvane {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes pairs of hexadecimal digits; nothing when a character is not one or the size differs.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> decode_hex(std::string_view digits) {
    // Checked first, so that the loop's highest index, 2 * N - 1, stays inside the text.
    if (digits.size() != 2 * N) {
        return std::nullopt;
    }
    std::array<unsigned char, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hex_value(digits[2 * i]), low = hex_value(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63.
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return bytes;
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

// Skips whatever is no hexadecimal digit, such as a final line break, before counting.
std::optional<PublicKey> decode_public_key(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (hex_value(c) >= 0) {
            digits += c;
        }
    }
    return decode_hex<32>(digits);
}

std::optional<Signature> decode_signature(std::string_view text) {
    return decode_hex<64>(trim_white_space(text));
}

bool verify_signature(const PublicKey& key, const Signature& signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> public_key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!public_key) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself, so no digest is named here and the message goes through
    // in one call.
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

} // namespace morvane
