#include "enligne/contenus/binary_patch.h"
#include "enligne/contenus/zstd_codec.h"

#include <cstring>

namespace morvane {
namespace {

constexpr std::size_t header_size = 8 + 4 * 8;
// A run's three numbers take at most 10 bytes each.
constexpr std::uint64_t largest_run = 30;

std::uint64_t read_le64(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

Fail refused(const std::string& why) {
    return Fail{"correctif illisible : " + why};
}

// Applies the runs as the control stream gives them, bytes after bytes: a number may be cut
// between two blocks of the stream.
class RunApplier {
  public:
    RunApplier(std::string_view before, std::string_view differences, std::string_view literals,
               std::string& made, std::uint64_t expected)
        : before_(before), differences_(differences), literals_(literals), made_(made),
          expected_(expected) {}

    Status add(std::string_view bytes) {
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (shift_ >= 64 || (shift_ == 63 && (byte & 0x7E) != 0)) {
                return refused("nombre trop grand");
            }
            number_ |= static_cast<std::uint64_t>(byte & 0x7F) << shift_;
            shift_ += 7;
            if (byte & 0x80) {
                continue;
            }
            numbers_[count_++] = number_;
            number_ = 0;
            shift_ = 0;
            if (count_ == 3) {
                count_ = 0;
                if (Status ran = run(numbers_[0], numbers_[1], numbers_[2]); !ran) {
                    return ran;
                }
            }
        }
        return success();
    }

    // Whatever the streams still hold, or a run cut short, is refused.
    Status finish() const {
        if (count_ != 0 || shift_ != 0) {
            return refused("suite coupée");
        }
        if (made_.size() != expected_ || differences_at_ != differences_.size() ||
            literals_at_ != literals_.size()) {
            return refused("taille autre que celle de la liste");
        }
        return success();
    }

  private:
    Status run(std::uint64_t matched, std::uint64_t literal, std::uint64_t zigzag) {
        const std::uint64_t room = expected_ - made_.size();
        if (matched > room || literal > room - matched) {
            return refused("plus d'octets que le fichier n'en a");
        }
        if (matched > differences_.size() - differences_at_ ||
            literal > literals_.size() - literals_at_) {
            return refused("plus d'octets que ses flux n'en donnent");
        }
        if (place_ > before_.size() || matched > before_.size() - place_) {
            return refused("hors de l'ancien fichier");
        }
        // The old bytes, then each plus its difference, in one pass the compiler can widen.
        const std::size_t start = made_.size();
        made_.append(before_.substr(static_cast<std::size_t>(place_), matched));
        auto* out = reinterpret_cast<unsigned char*>(made_.data() + start);
        const auto* difference =
            reinterpret_cast<const unsigned char*>(differences_.data() + differences_at_);
        for (std::uint64_t i = 0; i < matched; ++i) {
            out[i] = static_cast<unsigned char>(out[i] + difference[i]);
        }
        differences_at_ += matched;
        made_.append(literals_.substr(literals_at_, literal));
        literals_at_ += literal;
        // The place moves from the run's end, forwards or back, and stays in the old file.
        const std::int64_t move =
            static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
        const std::uint64_t after = place_ + matched;
        if ((move < 0 && static_cast<std::uint64_t>(-(move + 1)) + 1 > after) ||
            (move > 0 && static_cast<std::uint64_t>(move) > before_.size() - after)) {
            return refused("hors de l'ancien fichier");
        }
        place_ = move < 0 ? after - (static_cast<std::uint64_t>(-(move + 1)) + 1)
                          : after + static_cast<std::uint64_t>(move);
        return success();
    }

    std::string_view before_, differences_, literals_;
    std::string& made_;
    std::uint64_t expected_;
    std::uint64_t place_ = 0;
    std::size_t differences_at_ = 0, literals_at_ = 0;
    std::uint64_t numbers_[3] = {};
    int count_ = 0;
    std::uint64_t number_ = 0;
    unsigned shift_ = 0;
};

} // namespace

Result<std::string> apply_binary_patch(std::string_view before, std::string_view patch,
                                       std::uint64_t expected_size) {
    if (patch.size() < header_size || patch.substr(0, 8) != binary_patch_magic) {
        return refused("en-tête");
    }
    if (read_le64(patch, 8) != expected_size) {
        return refused("taille autre que celle de la liste");
    }
    std::uint64_t lengths[3];
    std::uint64_t total = 0;
    for (int i = 0; i < 3; ++i) {
        lengths[i] = read_le64(patch, 16 + 8 * static_cast<std::size_t>(i));
        if (lengths[i] > patch.size() - header_size - total) {
            return refused("flux plus longs que le correctif");
        }
        total += lengths[i];
    }
    if (header_size + total != patch.size()) {
        return refused("octets de trop");
    }
    const std::string_view control = patch.substr(header_size, lengths[0]);
    const std::string_view differences_frame = patch.substr(header_size + lengths[0], lengths[1]);
    const std::string_view literals_frame =
        patch.substr(header_size + lengths[0] + lengths[1], lengths[2]);
    // The new file's size, which the signed list gives, bounds each stream.
    const Result<std::string> differences = zstd_decompress_small(differences_frame, expected_size);
    const Result<std::string> literals = zstd_decompress_small(literals_frame, expected_size);
    if (!differences || !literals) {
        return refused(!differences ? differences.error() : literals.error());
    }
    const std::optional<std::uint64_t> control_size = zstd_content_size(control);
    if (!control_size || *control_size > largest_run * (expected_size + 1)) {
        return refused("suite de la taille d'aucun correctif de ce fichier");
    }
    std::string made;
    made.reserve(static_cast<std::size_t>(expected_size));
    RunApplier runs(before, *differences, *literals, made, expected_size);
    if (Status applied = zstd_decompress(control, *control_size,
                                         [&](std::string_view bytes) { return runs.add(bytes); });
        !applied) {
        return Fail{applied.error()};
    }
    if (Status finished = runs.finish(); !finished) {
        return Fail{finished.error()};
    }
    return made;
}

} // namespace morvane
