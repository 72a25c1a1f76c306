/*
 * Wraps OpenSSL's EVP digest context in a value type that can be copied in mid-stream. Bytes go in
 * through add, and hex finishes a duplicate of the context, so the running one never reaches its
 * final state. is_sha256_hex checks the spelling that hex yields.
 */
#include "enligne/contenus/sha256.h"

#include "base/text.h"

#include <algorithm>
#include <openssl/evp.h>

namespace morvane {

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

Sha256::Sha256(const Sha256& other) : context_(EVP_MD_CTX_new()) {
    EVP_MD_CTX_copy_ex(context_.get(), other.context_.get());
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) {
        // A moved-from object holds no context, since the defaulted move empties the pointer;
        // assigning to it needs a fresh one to copy into.
        if (!context_) {
            context_.reset(EVP_MD_CTX_new());
        }
        EVP_MD_CTX_copy_ex(context_.get(), other.context_.get());
    }
    return *this;
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex() const {
    // Finishing consumes a context: finish a copy, so that this one can go on.
    const Sha256 copy(*this);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(copy.context_.get(), digest, &length);
    return hex_text(digest, length);
}

bool is_sha256_hex(std::string_view text) {
    // Upper-case digits are refused, so that equal digests are also equal as text.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace morvane
