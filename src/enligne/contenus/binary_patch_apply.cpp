#include "enligne/contenus/binary_patch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>
#include <zstd.h>

namespace morvane {
namespace {

constexpr std::size_t header_size = 8 + 4 * 8;
// A run's three numbers take at most 10 bytes each.
constexpr std::uint64_t largest_run = 30;
// The new file is made and handed on a block at a time, which stays in the processor's cache
// for the sink (a digest, a write) to read.
constexpr std::size_t output_block = 256 * 1024;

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

// out[i] = old[i] + difference[i] (mod 256), eight bytes at a time: each byte's sum without
// the carry into the next one.
void add_differences(unsigned char* out, const unsigned char* old, const unsigned char* difference,
                     std::size_t n) {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, old + i, 8);
        std::memcpy(&y, difference + i, 8);
        const std::uint64_t sum = ((x & ~high) + (y & ~high)) ^ ((x ^ y) & high);
        std::memcpy(out + i, &sum, 8);
    }
    for (; i < n; ++i) {
        out[i] = static_cast<unsigned char>(old[i] + difference[i]);
    }
}

struct FreeContext {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The decompression context of this thread's stream reader `which` (0 or 1), made once and
// reset for each patch: making one costs more than decompressing a small file's stream.
ZSTD_DCtx* reader_context(int which) {
    thread_local std::unique_ptr<ZSTD_DCtx, FreeContext> contexts[2];
    std::unique_ptr<ZSTD_DCtx, FreeContext>& context = contexts[which];
    if (!context) {
        context.reset(ZSTD_createDCtx());
    } else {
        ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
    }
    return context.get();
}

// The bytes of a stream's zstd frame, decompressed as the runs take them, a block at a time:
// never more than `limit` in all, and nothing kept beyond one block.
class StreamReader {
  public:
    StreamReader(ZSTD_DCtx* context, std::string_view frame, std::uint64_t limit)
        : context_(context), input_{frame.data(), frame.size(), 0}, limit_(limit),
          block_(ZSTD_DStreamOutSize()) {
        // No window larger than the stream itself is needed, nor taken.
        if (context_) {
            ZSTD_DCtx_setParameter(
                context_, ZSTD_d_windowLogMax,
                std::clamp(static_cast<int>(std::bit_width(limit)), 10, object_window_log));
        }
    }

    // The next `count` bytes, handed to `use` (pointer, length) in pieces.
    template <typename Use> Status take(std::uint64_t count, Use&& use) {
        while (count > 0) {
            if (at_ == end_) {
                if (Status filled = fill(); !filled) {
                    return filled;
                }
                if (at_ == end_) {
                    return refused("flux plus court que ses suites");
                }
            }
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - at_));
            use(block_.data() + at_, piece);
            at_ += piece;
            count -= piece;
        }
        return success();
    }

    // The stream must end where the runs did: its frame whole, nothing after it.
    Status finish() {
        if (at_ != end_) {
            return refused("flux plus long que ses suites");
        }
        if (Status filled = fill(); !filled) {
            return filled;
        }
        if (at_ != end_ || !ended_ || input_.pos != input_.size) {
            return refused("flux plus long que ses suites");
        }
        return success();
    }

  private:
    Status fill() {
        if (!context_) {
            return Fail{"zstd : mémoire insuffisante"};
        }
        at_ = end_ = 0;
        while (!ended_) {
            ZSTD_outBuffer output{block_.data(), block_.size(), 0};
            const std::size_t left = ZSTD_decompressStream(context_, &output, &input_);
            if (ZSTD_isError(left)) {
                return refused(ZSTD_getErrorName(left));
            }
            if (output.pos > limit_ - produced_) {
                return refused("flux plus long que le fichier");
            }
            produced_ += output.pos;
            ended_ = left == 0;
            if (output.pos > 0) {
                end_ = output.pos;
                return success();
            }
            if (!ended_ && input_.pos == input_.size) {
                return refused("flux tronqué");
            }
        }
        return success();
    }

    ZSTD_DCtx* context_;
    ZSTD_inBuffer input_;
    std::uint64_t limit_;
    std::uint64_t produced_ = 0;
    bool ended_ = false;
    std::vector<unsigned char> block_;
    std::size_t at_ = 0, end_ = 0;
};

// Applies the runs as the control stream gives them, bytes after bytes (a number may be cut
// between two blocks of the stream), and hands the new file on a block at a time.
class RunApplier {
  public:
    RunApplier(std::string_view before, std::string_view differences,
               std::uint64_t differences_size, std::string_view literals,
               std::uint64_t literals_size, std::uint64_t expected, const ZstdSink& sink)
        : before_(reinterpret_cast<const unsigned char*>(before.data())),
          before_size_(before.size()),
          differences_(reader_context(0), differences, differences_size),
          literals_(reader_context(1), literals, literals_size), expected_(expected), sink_(sink),
          block_(static_cast<std::size_t>(std::min<std::uint64_t>(output_block, expected))) {}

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
    Status finish() {
        if (count_ != 0 || shift_ != 0) {
            return refused("suite coupée");
        }
        if (made_ != expected_) {
            return refused("taille autre que celle de la liste");
        }
        if (Status rest = differences_.finish(); !rest) {
            return rest;
        }
        if (Status rest = literals_.finish(); !rest) {
            return rest;
        }
        return flush();
    }

  private:
    Status run(std::uint64_t matched, std::uint64_t literal, std::uint64_t zigzag) {
        const std::uint64_t room = expected_ - made_;
        if (matched > room || literal > room - matched) {
            return refused("plus d'octets que le fichier n'en a");
        }
        if (place_ > before_size_ || matched > before_size_ - place_) {
            return refused("hors de l'ancien fichier");
        }
        // Each old byte plus its difference.
        const unsigned char* old = before_ + place_;
        if (Status added = differences_.take(matched,
                                             [&](const unsigned char* difference, std::size_t n) {
                                                 put(n, [&](unsigned char* out, std::size_t k) {
                                                     add_differences(out, old, difference, k);
                                                     old += k;
                                                     difference += k;
                                                 });
                                             });
            !added) {
            return added;
        }
        if (Status added = literals_.take(literal,
                                          [&](const unsigned char* bytes, std::size_t n) {
                                              put(n, [&](unsigned char* out, std::size_t k) {
                                                  std::memcpy(out, bytes, k);
                                                  bytes += k;
                                              });
                                          });
            !added) {
            return added;
        }
        if (failure_) {
            return Fail{*failure_};
        }
        // The place moves from the run's end, forwards or back, and stays in the old file.
        const std::int64_t move =
            static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
        const std::uint64_t after = place_ + matched;
        if ((move < 0 && static_cast<std::uint64_t>(-(move + 1)) + 1 > after) ||
            (move > 0 && static_cast<std::uint64_t>(move) > before_size_ - after)) {
            return refused("hors de l'ancien fichier");
        }
        place_ = move < 0 ? after - (static_cast<std::uint64_t>(-(move + 1)) + 1)
                          : after + static_cast<std::uint64_t>(move);
        return success();
    }

    // `n` bytes of the new file, written by `write(out, k)` into the block in pieces; the block
    // goes to the sink whenever it is full.
    template <typename Write> void put(std::size_t n, Write&& write) {
        made_ += n;
        while (n > 0) {
            if (used_ == block_.size() && !flush()) {
                return;
            }
            const std::size_t k = std::min(n, block_.size() - used_);
            write(block_.data() + used_, k);
            used_ += k;
            n -= k;
        }
    }

    Status flush() {
        if (failure_) {
            return Fail{*failure_};
        }
        if (used_ == 0) {
            return success();
        }
        const Status taken = sink_({reinterpret_cast<const char*>(block_.data()), used_});
        used_ = 0;
        if (!taken) {
            failure_ = taken.error();
        }
        return taken;
    }

    const unsigned char* before_;
    std::uint64_t before_size_;
    StreamReader differences_, literals_;
    std::uint64_t expected_;
    const ZstdSink& sink_;
    std::vector<unsigned char> block_;
    std::size_t used_ = 0;
    std::uint64_t made_ = 0;
    std::optional<std::string> failure_; // the sink's, which ends the patch
    std::uint64_t place_ = 0;
    std::uint64_t numbers_[3] = {};
    int count_ = 0;
    std::uint64_t number_ = 0;
    unsigned shift_ = 0;
};

} // namespace

Status apply_binary_patch(std::string_view before, std::string_view patch,
                          std::uint64_t expected_size, const ZstdSink& sink) {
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
    const std::string_view differences = patch.substr(header_size + lengths[0], lengths[1]);
    const std::string_view literals =
        patch.substr(header_size + lengths[0] + lengths[1], lengths[2]);
    const std::optional<std::uint64_t> control_size = zstd_content_size(control);
    if (!control_size || *control_size > largest_run * (expected_size + 1)) {
        return refused("suite de la taille d'aucun correctif de ce fichier");
    }
    // Every byte of the new file, whose size the signed list gives, comes from one stream or the
    // other: their frames must say so.
    const std::optional<std::uint64_t> differences_size = zstd_content_size(differences);
    const std::optional<std::uint64_t> literals_size = zstd_content_size(literals);
    if (!differences_size || !literals_size || *differences_size > expected_size ||
        *literals_size != expected_size - *differences_size) {
        return refused("flux d'une autre taille que le fichier");
    }
    RunApplier runs(before, differences, *differences_size, literals, *literals_size, expected_size,
                    sink);
    if (Status applied = zstd_decompress(control, *control_size,
                                         [&](std::string_view bytes) { return runs.add(bytes); });
        !applied) {
        return Fail{applied.error()};
    }
    return runs.finish();
}

Result<std::string> apply_binary_patch(std::string_view before, std::string_view patch,
                                       std::uint64_t expected_size) {
    std::string made;
    made.reserve(static_cast<std::size_t>(expected_size));
    const Status applied =
        apply_binary_patch(before, patch, expected_size, [&](std::string_view bytes) {
            made.append(bytes);
            return success();
        });
    if (!applied) {
        return Fail{applied.error()};
    }
    return made;
}

} // namespace morvane
