#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

// What the benches share: their report's lines, and the data of their apps.

// A line of the report, at once (a long bench shows its figures as they come).
inline void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Bytes no compressor can shrink, the same for the same seed.
inline std::string noise(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}
