#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace morvane::testing {

// Bytes no compressor shrinks, the same for the same seed: contents as large as real resources
// are to a test.
inline std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

} // namespace morvane::testing
