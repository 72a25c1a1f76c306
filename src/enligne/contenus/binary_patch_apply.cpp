#include "enligne/contenus/binary_patch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>
#include <zstd.h>

namespace morvane {
namespace {

// The magic, the new file's size, the streams' sizes: three of the bytes form, four of the words
// form.
constexpr std::size_t header_size(std::size_t streams) {
    return 8 + 8 + 8 * streams;
}
// A change of the words form adds to at most this many bytes.
constexpr std::uint64_t change_width = 4;
// A gap's number takes at most 10 bytes, and comes before a change of at least one byte.
constexpr std::uint64_t largest_gap = 10;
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

// The decompression context of this thread's stream reader `which` (0 to 2), made once and
// reset for each patch: making one costs more than decompressing a small file's stream.
ZSTD_DCtx* reader_context(int which) {
    thread_local std::unique_ptr<ZSTD_DCtx, FreeContext> contexts[3];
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

    // The bytes at hand, the next block decompressed when none are: none at the stream's end.
    Result<std::string_view> at_hand() {
        if (at_ == end_) {
            if (Status filled = fill(); !filled) {
                return filled.failure();
            }
        }
        return std::string_view(reinterpret_cast<const char*>(block_.data() + at_), end_ - at_);
    }
    // Of the bytes at hand, `n` are taken.
    void skip(std::size_t n) { at_ += n; }
    // The bytes decompressed and not yet taken, without decompressing more.
    std::size_t buffered() const { return end_ - at_; }
    const unsigned char* here() const { return block_.data() + at_; }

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
// A stream of a patch: its zstd frame, and the bytes the frame says it holds.
struct PatchStream {
    std::string_view frame;
    std::uint64_t size = 0;
};

class RunApplier {
  public:
    RunApplier(std::string_view before, BinaryPatchForm form, PatchStream differences,
               PatchStream gaps, PatchStream literals, std::uint64_t expected, const ZstdSink& sink)
        : before_(reinterpret_cast<const unsigned char*>(before.data())),
          before_size_(before.size()), form_(form),
          differences_(reader_context(0), differences.frame, differences.size),
          literals_(reader_context(1), literals.frame, literals.size),
          gaps_(reader_context(2), gaps.frame, gaps.size), expected_(expected), sink_(sink),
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
        if (form_ == BinaryPatchForm::Words) {
            // A gap read whose change never came.
            if (gap_read_ && !changes_over_) {
                return refused("flux plus long que ses suites");
            }
            if (Status rest = gaps_.finish(); !rest) {
                return rest;
            }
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
        if (Status made = form_ == BinaryPatchForm::Bytes ? add_bytes(before_ + place_, matched)
                                                          : add_words(before_ + place_, matched);
            !made) {
            return made;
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

    // Each old byte plus its difference.
    Status add_bytes(const unsigned char* old, std::uint64_t matched) {
        return differences_.take(matched, [&](const unsigned char* difference, std::size_t n) {
            put(n, [&](unsigned char* out, std::size_t k) {
                add_differences(out, old, difference, k);
                old += k;
                difference += k;
            });
        });
    }

    // The run's old bytes copied into the block as much as it holds, then each change that lies
    // in them added where it lies.
    Status add_words(const unsigned char* old, std::uint64_t matched) {
        while (matched > 0) {
            if (used_ == block_.size() && !flush()) {
                return Fail{*failure_};
            }
            unsigned char* out = block_.data() + used_;
            std::size_t chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(matched, block_.size() - used_));
            std::memcpy(out, old, chunk);
            std::size_t at = 0;
            while (at < chunk) {
                if (!gap_read_) {
                    if (Status read = read_gap(); !read) {
                        return read;
                    }
                }
                if (changes_over_ || gap_ >= chunk - at) {
                    gap_ -= changes_over_ ? 0 : chunk - at;
                    at = chunk;
                    break;
                }
                at += static_cast<std::size_t>(gap_);
                gap_ = 0;
                const auto width =
                    static_cast<std::size_t>(std::min<std::uint64_t>(change_width, matched - at));
                if (at + width > chunk) {
                    // Across the block's end: the block goes first, the change starts the next.
                    chunk = at;
                    break;
                }
                if (Status changed = add_change(out + at, width); !changed) {
                    return changed;
                }
                at += width;
                gap_read_ = false;
            }
            if (chunk == 0) {
                // Nothing of this run fits before the change: the block goes as it is.
                if (!flush()) {
                    return Fail{*failure_};
                }
                continue;
            }
            used_ += chunk;
            made_ += chunk;
            old += chunk;
            matched -= chunk;
        }
        return success();
    }

    // The next change added to the `width` bytes at `out`, as a little-endian word.
    Status add_change(unsigned char* out, std::size_t width) {
        unsigned char change[change_width] = {};
        if (differences_.buffered() >= width) {
            std::memcpy(change, differences_.here(), width);
            differences_.skip(width);
        } else {
            std::size_t got = 0;
            if (Status taken = differences_.take(width,
                                                 [&](const unsigned char* bytes, std::size_t n) {
                                                     std::memcpy(change + got, bytes, n);
                                                     got += n;
                                                 });
                !taken) {
                return taken;
            }
        }
        std::uint32_t word = 0, added = 0;
        for (std::size_t i = 0; i < width; ++i) {
            word |= std::uint32_t{out[i]} << (8 * i);
            added |= std::uint32_t{change[i]} << (8 * i);
        }
        word += added;
        for (std::size_t i = 0; i < width; ++i) {
            out[i] = static_cast<unsigned char>(word >> (8 * i));
        }
        return success();
    }

    // The next gap, or that no change comes any more.
    Status read_gap() {
        gap_read_ = true;
        // Most often its bytes are at hand, and end within a few.
        if (gaps_.buffered() >= largest_gap) {
            const unsigned char* bytes = gaps_.here();
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < largest_gap; ++i) {
                if (i == largest_gap - 1 && (bytes[i] & 0x7E) != 0) {
                    return refused("nombre trop grand");
                }
                value |= static_cast<std::uint64_t>(bytes[i] & 0x7F) << (7 * i);
                if ((bytes[i] & 0x80) == 0) {
                    gaps_.skip(i + 1);
                    gap_ = value;
                    return success();
                }
            }
            return refused("nombre trop grand");
        }
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const Result<std::string_view> hand = gaps_.at_hand();
            if (!hand) {
                return hand.failure();
            }
            if (hand->empty()) {
                if (shift != 0) {
                    return refused("suite coupée");
                }
                changes_over_ = true;
                return success();
            }
            const auto byte = static_cast<unsigned char>(hand->front());
            gaps_.skip(1);
            if (shift >= 64 || (shift == 63 && (byte & 0x7E) != 0)) {
                return refused("nombre trop grand");
            }
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                break;
            }
        }
        gap_ = value;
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
    BinaryPatchForm form_;
    StreamReader differences_, literals_, gaps_;
    // The words form: the bytes of the runs unchanged before the next change, once read; none
    // come once the gap stream has ended.
    std::uint64_t gap_ = 0;
    bool gap_read_ = false;
    bool changes_over_ = false;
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
    const std::string_view magic = patch.substr(0, 8);
    if (magic != binary_patch_magic && magic != word_patch_magic) {
        return refused("en-tête");
    }
    const BinaryPatchForm form =
        magic == word_patch_magic ? BinaryPatchForm::Words : BinaryPatchForm::Bytes;
    // Control, differences (or changes), gaps for the words form, literals.
    const std::size_t count = form == BinaryPatchForm::Words ? 4 : 3;
    const std::size_t header = header_size(count);
    if (patch.size() < header) {
        return refused("en-tête");
    }
    if (read_le64(patch, 8) != expected_size) {
        return refused("taille autre que celle de la liste");
    }
    std::string_view frames[4];
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t length = read_le64(patch, 16 + 8 * i);
        if (length > patch.size() - header - total) {
            return refused("flux plus longs que le correctif");
        }
        frames[i] = patch.substr(header + total, static_cast<std::size_t>(length));
        total += length;
    }
    if (header + total != patch.size()) {
        return refused("octets de trop");
    }
    const std::string_view control = frames[0];
    const std::string_view differences = frames[1];
    const std::string_view gaps = form == BinaryPatchForm::Words ? frames[2] : std::string_view();
    const std::string_view literals = frames[count - 1];
    const std::optional<std::uint64_t> control_size = zstd_content_size(control);
    if (!control_size || *control_size > largest_run * (expected_size + 1)) {
        return refused("suite de la taille d'aucun correctif de ce fichier");
    }
    // Every byte of the new file, whose size the signed list gives, comes from the old file or
    // one stream or the other (of the bytes form, from one stream or the other): their frames
    // must say so.
    const std::optional<std::uint64_t> differences_size = zstd_content_size(differences);
    const std::optional<std::uint64_t> literals_size = zstd_content_size(literals);
    if (!differences_size || !literals_size || *differences_size > expected_size ||
        (form == BinaryPatchForm::Bytes ? *literals_size != expected_size - *differences_size
                                        : *literals_size > expected_size - *differences_size)) {
        return refused("flux d'une autre taille que le fichier");
    }
    std::uint64_t gaps_size = 0;
    if (form == BinaryPatchForm::Words) {
        const std::optional<std::uint64_t> size = zstd_content_size(gaps);
        if (!size || *size > largest_gap * *differences_size) {
            return refused("flux d'une autre taille que le fichier");
        }
        gaps_size = *size;
    }
    RunApplier runs(before, form, {differences, *differences_size}, {gaps, gaps_size},
                    {literals, *literals_size}, expected_size, sink);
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
