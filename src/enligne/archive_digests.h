#pragma once

#include "enligne/contenus/sha256.h"
#include "enligne/contenus/sha256_lanes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace morvane {

// One running SHA-256 of our own: its state, the count of bytes added, and the bytes of the
// block that is not full yet.
struct Sha256Stream {
    Sha256Words state = sha256_initial_state;
    std::uint64_t length = 0;
    std::array<unsigned char, 64> pending{};
};

// The SHA-256 of an archive and of its current part, both fed from one pass over the bytes.
// Where the processor has SHA instructions the two digests advance together, which costs
// little more than one; elsewhere each is the library's.
class ArchiveDigests {
  public:
    explicit ArchiveDigests(bool use_sha_instructions = sha_instructions_available());

    // The next bytes added belong to a new part.
    void begin_part();
    void add(std::string_view bytes);
    // Both digests as they were when the current part began.
    void restart_part();

    // As 64 lower-case hexadecimal digits; more bytes may be added afterwards.
    std::string whole_hex() const;
    std::string part_hex() const;

  private:
    template <class Digest> struct Running {
        Digest whole;
        Digest whole_at_part_start;
        Digest part;
    };
    std::variant<Running<Sha256Stream>, Running<Sha256>> digests_;
};

} // namespace morvane
