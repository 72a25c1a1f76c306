#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvane {

// The eight words of a SHA-256 state (FIPS 180-4), as they stand between blocks.
using Sha256Words = std::array<std::uint32_t, 8>;

// The state before any byte.
inline constexpr Sha256Words sha256_initial_state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Whether this processor has the SHA instructions that the functions below use.
bool sha_instructions_available();

// Runs `blocks` 64-byte blocks of `data` through `state`. Only with the SHA instructions.
void sha256_blocks(Sha256Words& state, const unsigned char* data, std::size_t blocks);

// The same for two states and two inputs at once: the two chains of rounds interleave, so two
// digests cost little more than one. Only with the SHA instructions.
void sha256_blocks_two_lanes(Sha256Words& first, const unsigned char* first_data,
                             Sha256Words& second, const unsigned char* second_data,
                             std::size_t blocks);

} // namespace morvane
