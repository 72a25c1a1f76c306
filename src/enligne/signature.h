#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace morvane {

using PublicKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

// The publisher's key from its text: the hexadecimal digits only, exactly 64 of them.
std::optional<PublicKey> decode_public_key(std::string_view text);

// A signature file's text: 128 hexadecimal digits in either case, white space around allowed.
std::optional<Signature> decode_signature(std::string_view text);

// Ed25519 verification of `message` exactly as given.
bool verify_signature(const PublicKey& key, const Signature& signature, std::string_view message);

} // namespace morvane
