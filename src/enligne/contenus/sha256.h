#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace morvane {

// A running SHA-256. Copies are independent: a copy taken at some point can be returned to
// later, as if the bytes added since had never been.
class Sha256 {
  public:
    Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&&) noexcept = default;
    Sha256& operator=(Sha256&&) noexcept = default;
    ~Sha256();

    void add(std::string_view bytes);
    // The digest of the bytes added so far, as 64 lower-case hexadecimal digits; more bytes may
    // be added afterwards.
    std::string hex() const;

  private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// Whether a text is a SHA-256 as the catalogue writes it: 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text);

} // namespace morvane
