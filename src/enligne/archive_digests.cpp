/*
 * Feeds one pass of bytes to two SHA-256 digests, one over the whole archive and one over its
 * current part. A variant picks the implementation at construction: streams that share a two-lane
 * block function, or the library's digest; the visitors then reach the matching overload of
 * add_to_both or hex_of. A stream's length modulo 64 tells how many pending bytes count, so the
 * two must change together.
 */
#include "enligne/archive_digests.h"

#include "base/text.h"

#include <algorithm>
#include <cstring>

namespace morvane {
namespace {

constexpr std::size_t block_bytes = 64;

const unsigned char* bytes_of(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Completes the stream's unfinished block from the front of `bytes`; returns what is left.
std::string_view fill_pending(Sha256Stream& stream, std::string_view bytes) {
    // A full block is hashed as soon as it completes, so a remainder of 0 means that nothing is
    // pending.
    const std::size_t used = stream.length % block_bytes;
    if (used == 0) {
        return bytes;
    }
    const std::size_t taken = std::min(block_bytes - used, bytes.size());
    std::memcpy(stream.pending.data() + used, bytes.data(), taken);
    stream.length += taken;
    if (used + taken == block_bytes) {
        sha256_blocks(stream.state, stream.pending.data(), 1);
    }
    return bytes.substr(taken);
}

// Adds bytes to a stream that stands at the start of a block.
void add_from_block_start(Sha256Stream& stream, std::string_view bytes) {
    const std::size_t blocks = bytes.size() / block_bytes;
    sha256_blocks(stream.state, bytes_of(bytes), blocks);
    const std::size_t rest = bytes.size() - blocks * block_bytes;
    // If fill_pending ran out of bytes before completing the block, the rest is empty here and the
    // pending bytes stay as they are.
    std::memcpy(stream.pending.data(), bytes.data() + blocks * block_bytes, rest);
    stream.length += bytes.size();
}

void add_to_both(Sha256& first, Sha256& second, std::string_view bytes) {
    first.add(bytes);
    second.add(bytes);
}

// With 10 bytes pending in first, none in second and 200 added, 146 and 200 remain after filling:
// two blocks go through both lanes, then first keeps 18 bytes pending while second hashes one more
// block and keeps 8.
void add_to_both(Sha256Stream& first, Sha256Stream& second, std::string_view bytes) {
    std::string_view first_rest = fill_pending(first, bytes);
    std::string_view second_rest = fill_pending(second, bytes);
    // Each stream is now at a block start, at its own place in the bytes: their common count
    // of whole blocks goes through both lanes at once.
    const std::size_t blocks = std::min(first_rest.size(), second_rest.size()) / block_bytes;
    sha256_blocks_two_lanes(first.state, bytes_of(first_rest), second.state, bytes_of(second_rest),
                            blocks);
    first.length += blocks * block_bytes;
    second.length += blocks * block_bytes;
    add_from_block_start(first, first_rest.substr(blocks * block_bytes));
    add_from_block_start(second, second_rest.substr(blocks * block_bytes));
}

std::string hex_of(const Sha256& digest) {
    return digest.hex();
}

// Takes the stream by value, so padding it leaves the running digest able to accept more bytes.
std::string hex_of(Sha256Stream stream) {
    const std::size_t used = stream.length % block_bytes;
    // The padding: one bit, zeros, then the length in bits, big-endian, ending a block.
    std::array<unsigned char, 2 * block_bytes> tail{};
    std::memcpy(tail.data(), stream.pending.data(), used);
    tail[used] = 0x80;
    // The marker byte and the 8 length bytes must fit after the pending ones: 55 pending still
    // fill one block, 56 need two.
    const std::size_t tail_bytes = used + 1 + 8 <= block_bytes ? block_bytes : 2 * block_bytes;
    const std::uint64_t bits = stream.length * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[tail_bytes - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    sha256_blocks(stream.state, tail.data(), tail_bytes / block_bytes);
    std::array<unsigned char, 32> digest;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<unsigned char>(stream.state[i / 4] >> (24 - 8 * (i % 4)));
    }
    return hex_text(digest.data(), digest.size());
}

} // namespace

ArchiveDigests::ArchiveDigests(bool use_sha_instructions) {
    // The variant starts out holding its first alternative, the two-lane streams; asking for them
    // is not enough if the processor lacks the instructions.
    if (!use_sha_instructions || !sha_instructions_available()) {
        digests_ = Running<Sha256>{};
    }
}

void ArchiveDigests::begin_part() {
    std::visit(
        [](auto& digests) {
            digests.whole_at_part_start = digests.whole;
            digests.part = {};
        },
        digests_);
}

void ArchiveDigests::add(std::string_view bytes) {
    std::visit([&](auto& digests) { add_to_both(digests.whole, digests.part, bytes); }, digests_);
}

void ArchiveDigests::restart_part() {
    std::visit(
        [](auto& digests) {
            // Before any begin_part the saved copy is an empty digest, so this goes back to the
            // very start.
            digests.whole = digests.whole_at_part_start;
            digests.part = {};
        },
        digests_);
}

std::string ArchiveDigests::whole_hex() const {
    return std::visit([](const auto& digests) { return hex_of(digests.whole); }, digests_);
}

std::string ArchiveDigests::part_hex() const {
    return std::visit([](const auto& digests) { return hex_of(digests.part); }, digests_);
}

} // namespace morvane
