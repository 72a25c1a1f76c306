#include "enligne/archive_digests.h"

#include <algorithm>
#include <cstring>

namespace morvane {
namespace {

constexpr std::size_t block_bytes = 64;

Sha256Stream fresh_stream() {
    Sha256Stream stream;
    stream.state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    return stream;
}

const unsigned char* bytes_of(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Completes the stream's unfinished block from the front of `bytes`; returns what is left.
std::string_view fill_pending(Sha256Stream& stream, std::string_view bytes) {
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
    std::memcpy(stream.pending.data(), bytes.data() + blocks * block_bytes, rest);
    stream.length += bytes.size();
}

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

std::string hex_of(Sha256Stream stream) {
    const std::size_t used = stream.length % block_bytes;
    // The padding: one bit, zeros, then the length in bits, big-endian, ending a block.
    std::array<unsigned char, 2 * block_bytes> tail{};
    std::memcpy(tail.data(), stream.pending.data(), used);
    tail[used] = 0x80;
    const std::size_t tail_bytes = used + 1 + 8 <= block_bytes ? block_bytes : 2 * block_bytes;
    const std::uint64_t bits = stream.length * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[tail_bytes - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    sha256_blocks(stream.state, tail.data(), tail_bytes / block_bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint32_t word : stream.state) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            text += digits[(word >> shift) & 0x0F];
        }
    }
    return text;
}

} // namespace

ArchiveDigests::ArchiveDigests(bool use_sha_instructions)
    : digests_(use_sha_instructions && sha_instructions_available()
                   ? std::variant<OwnLanes, Library>(
                         OwnLanes{fresh_stream(), fresh_stream(), fresh_stream()})
                   : std::variant<OwnLanes, Library>(Library{})) {}

void ArchiveDigests::begin_part() {
    if (auto* own = std::get_if<OwnLanes>(&digests_)) {
        own->whole_at_part_start = own->whole;
        own->part = fresh_stream();
    } else {
        auto& library = std::get<Library>(digests_);
        library.whole_at_part_start = library.whole;
        library.part = Sha256();
    }
}

void ArchiveDigests::add(std::string_view bytes) {
    if (auto* own = std::get_if<OwnLanes>(&digests_)) {
        add_to_both(own->whole, own->part, bytes);
    } else {
        auto& library = std::get<Library>(digests_);
        library.whole.add(bytes);
        library.part.add(bytes);
    }
}

void ArchiveDigests::restart_part() {
    if (auto* own = std::get_if<OwnLanes>(&digests_)) {
        own->whole = own->whole_at_part_start;
        own->part = fresh_stream();
    } else {
        auto& library = std::get<Library>(digests_);
        library.whole = library.whole_at_part_start;
        library.part = Sha256();
    }
}

std::string ArchiveDigests::whole_hex() const {
    if (const auto* own = std::get_if<OwnLanes>(&digests_)) {
        return hex_of(own->whole);
    }
    return std::get<Library>(digests_).whole.hex();
}

std::string ArchiveDigests::part_hex() const {
    if (const auto* own = std::get_if<OwnLanes>(&digests_)) {
        return hex_of(own->part);
    }
    return std::get<Library>(digests_).part.hex();
}

} // namespace morvane
