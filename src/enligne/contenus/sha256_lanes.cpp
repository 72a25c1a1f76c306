/*
 * Advances one or two SHA-256 states over whole 64-byte blocks with the x86 SHA instructions. Both
 * entry points go through one template, run_lanes, which loads the states into registers, runs the
 * 64 rounds of each block and stores the states back. Nothing here pads a message or appends its
 * length, so the blocks must already carry both. Callers must ask sha_instructions_available
 * first: without those instructions the block functions cannot run, and on other architectures
 * they abort.
 */
#include "enligne/contenus/sha256_lanes.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define MORVANE_SHA_LANES 1
#endif

namespace morvane {

#ifdef MORVANE_SHA_LANES
namespace {

// The alignment is required by the aligned load in run_lanes, which takes four constants at a
// time.
alignas(16) constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The rounds of `lanes` independent states over their own blocks. The SHA instructions keep a
// state as two registers, ABEF and CDGH, and the message schedule as four registers of four
// words each; the lanes' instructions are interleaved so that one lane's rounds run while the
// other's wait for their results.
template <int lanes>
__attribute__((target("sha,sse4.1,ssse3"))) void
run_lanes(Sha256Words* const (&states)[lanes], const unsigned char* const (&data)[lanes],
          std::size_t blocks) {
    // Reverses the bytes within each 32-bit word, because SHA-256 reads its words big-endian: the
    // bytes 61 62 63 80 become the word 0x61626380.
    const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i abef[lanes];
    __m128i cdgh[lanes];
    for (int l = 0; l < lanes; ++l) {
        const auto* words = reinterpret_cast<const __m128i*>(states[l]->data());
        // The local names list words from the lowest to the highest. From a b c d and e f g h in
        // memory, the two shuffles give b a d c and h g f e; joining halves then gives f e b a and
        // h g d c, which are ABEF and CDGH read from the top.
        const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(words), 0xB1);
        const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(words + 1), 0x1B);
        abef[l] = _mm_alignr_epi8(badc, hgfe, 8);
        cdgh[l] = _mm_blend_epi16(hgfe, badc, 0xF0);
    }
    for (std::size_t block = 0; block < blocks; ++block) {
        __m128i abef_before[lanes];
        __m128i cdgh_before[lanes];
        __m128i schedule[lanes][4];
        // The state before the block is kept because SHA-256 adds it to the result of the 64
        // rounds.
        for (int l = 0; l < lanes; ++l) {
            abef_before[l] = abef[l];
            cdgh_before[l] = cdgh[l];
        }
#pragma GCC unroll 16
        // Each group makes four rounds. The four schedule registers serve as a ring: from group 4
        // on, w[group % 4] still holds the words of sixteen rounds ago, and is overwritten by the
        // new ones.
        for (int group = 0; group < 16; ++group) {
            const __m128i constants =
                _mm_load_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * group));
#pragma GCC unroll 2
            for (int l = 0; l < lanes; ++l) {
                __m128i(&w)[4] = schedule[l];
                if (group < 4) {
                    const auto* bytes =
                        reinterpret_cast<const __m128i*>(data[l] + 64 * block + 16 * group);
                    w[group] = _mm_shuffle_epi8(_mm_loadu_si128(bytes), big_endian);
                } else {
                    // W[i] = s1(W[i-2]) + W[i-7] + s0(W[i-15]) + W[i-16], four at a time.
                    const __m128i& last = w[(group + 3) % 4];
                    // Shifting the two latest registers by one word lines up W[i-7]. For group 4,
                    // i starts at 16: the registers hold W8 to W11 and W12 to W15, and the result
                    // is W9 to W12.
                    const __m128i seventh = _mm_alignr_epi8(last, w[(group + 2) % 4], 4);
                    w[group % 4] = _mm_sha256msg2_epu32(
                        _mm_add_epi32(_mm_sha256msg1_epu32(w[group % 4], w[(group + 1) % 4]),
                                      seventh),
                        last);
                }
                const __m128i sums = _mm_add_epi32(w[group % 4], constants);
                // Each instruction makes two rounds and returns the new ABEF, while the old ABEF
                // becomes the new CDGH. The first result therefore lands in cdgh and the roles
                // swap; the second call, fed the upper two sums, swaps them back, so the names are
                // right again after four rounds. The order of the two lines matters.
                cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], sums);
                abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], _mm_shuffle_epi32(sums, 0x0E));
            }
        }
        for (int l = 0; l < lanes; ++l) {
            abef[l] = _mm_add_epi32(abef[l], abef_before[l]);
            cdgh[l] = _mm_add_epi32(cdgh[l], cdgh_before[l]);
        }
    }
    for (int l = 0; l < lanes; ++l) {
        auto* words = reinterpret_cast<__m128i*>(states[l]->data());
        // Undoes the packing done on entry: the shuffles give a b e f and g h c d from the lowest
        // word up, and the halves are joined into a b c d and e f g h.
        const __m128i feba = _mm_shuffle_epi32(abef[l], 0x1B);
        const __m128i dchg = _mm_shuffle_epi32(cdgh[l], 0xB1);
        _mm_storeu_si128(words, _mm_blend_epi16(feba, dchg, 0xF0));
        _mm_storeu_si128(words + 1, _mm_alignr_epi8(dchg, feba, 8));
    }
}

bool processor_has_sha_instructions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    // Read now, because the next query overwrites ecx. run_lanes needs SSSE3 for its byte shuffles
    // and alignments, and SSE4.1 for its blends, besides the SHA instructions.
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

} // namespace

bool sha_instructions_available() {
    // The processor is asked once, on the first call; initialising a local static is thread-safe.
    static const bool available = processor_has_sha_instructions();
    return available;
}

void sha256_blocks(Sha256Words& state, const unsigned char* data, std::size_t blocks) {
    run_lanes<1>({&state}, {data}, blocks);
}

void sha256_blocks_two_lanes(Sha256Words& first, const unsigned char* first_data,
                             Sha256Words& second, const unsigned char* second_data,
                             std::size_t blocks) {
    // Both inputs must hold at least `blocks` blocks. The states must be two distinct objects, as
    // each lane stores its own result at the end.
    run_lanes<2>({&first, &second}, {first_data, second_data}, blocks);
}

#else

// Elsewhere the library's SHA-256 serves, which uses the processor's own instructions; the
// functions below are never reached.
bool sha_instructions_available() {
    return false;
}

void sha256_blocks(Sha256Words&, const unsigned char*, std::size_t) {
    // Stopping is better than returning with a state that has not advanced, which would pass for a
    // digest.
    std::abort();
}

void sha256_blocks_two_lanes(Sha256Words&, const unsigned char*, Sha256Words&, const unsigned char*,
                             std::size_t) {
    std::abort();
}

#endif

} // namespace morvane
