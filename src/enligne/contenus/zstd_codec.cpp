/*
 * Compresses and decompresses single Zstandard frames, either alone or as patches against a base
 * given as a prefix. Both directions derive their window from patch_window_log when there is a
 * base, which is what keeps a patch made here acceptable to the decompressor. Decompression
 * streams through a fixed block into a sink and holds the frame to an exact size;
 * zstd_decompress_small is the same path with a string as the sink. Failures of the library come
 * back as text.
 */
#include "enligne/contenus/zstd_codec.h"

#include <algorithm>
#include <memory>
#include <vector>
#include <zstd.h>

namespace morvane {
namespace {

struct CompressContext {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressContext {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The largest window zstd decodes on any system: 2 GiB.
constexpr int largest_window_log = 31;

// The window that reaches back over the whole base, so that a patch finds every old byte.
int window_log_for(std::uint64_t size) {
    // Finds the smallest power of two, from 1 KiB up, that holds `size`: 1024 gives 10 and 1025
    // gives 11. Beyond 2 GiB the answer stays 31, and the window no longer covers everything.
    int log = 10;
    while (log < largest_window_log && (std::uint64_t{1} << log) < size) {
        ++log;
    }
    return log;
}

std::string failure_text(std::size_t code) {
    return std::string("zstd : ") + ZSTD_getErrorName(code);
}

} // namespace

int patch_window_log(std::uint64_t base_size) {
    // For a base of 100 MiB, the sum with the 128 MiB object window is 228 MiB, which rounds up to
    // 256 MiB: the result is 28.
    return window_log_for(base_size + (std::uint64_t{1} << object_window_log));
}

Result<std::string> zstd_compress(std::string_view bytes, int level, std::string_view base) {
    std::unique_ptr<ZSTD_CCtx, CompressContext> context(ZSTD_createCCtx());
    if (!context) {
        return Fail{"zstd : mémoire insuffisante"};
    }
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    // The frame carries a checksum of the content, which the decoder verifies by itself at the end
    // of the frame.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    // The frame header announces this size; zstd_decompress_small refuses a frame without it.
    ZSTD_CCtx_setPledgedSrcSize(context.get(), bytes.size());
    if (!base.empty()) {
        // A window over the whole base, so that the patch finds every old byte; never more than
        // a launcher accepts for a patch of that base.
        const int log = std::min(window_log_for(std::max(base.size(), bytes.size()) + 1),
                                 patch_window_log(base.size()));
        // With a base of 10 MiB and a new content of 1 GiB, covering everything would ask for 31,
        // but a patch of that base is allowed only 28 (138 MiB rounded up), so 28 is used. A
        // larger window would make zstd_decompress refuse the patch.
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, log);
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
        // The prefix is referenced and not copied, and serves for the next frame only: `base` must
        // stay in place until the compression below has ended.
        if (const std::size_t referenced =
                ZSTD_CCtx_refPrefix(context.get(), base.data(), base.size());
            ZSTD_isError(referenced)) {
            return Fail{failure_text(referenced)};
        }
    }
    // Room for the worst case, so that one call is enough; the string is cut to the real size
    // afterwards.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(context.get(), out.data(), out.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(size)) {
        return Fail{failure_text(size)};
    }
    out.resize(size);
    return out;
}

std::optional<std::uint64_t> zstd_content_size(std::string_view compressed) {
    const unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    // These two sentinels are distinct from zero, which is a valid size for an empty content.
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size);
}

Result<std::string> zstd_decompress_small(std::string_view compressed, std::uint64_t limit) {
    const std::optional<std::uint64_t> size = zstd_content_size(compressed);
    // The announced size is checked before it is used to reserve memory. It is then passed on as
    // the exact size expected, so a frame that lies about it fails too.
    if (!size || *size > limit) {
        return Fail{"contenu compressé sans taille, ou de plus de " + std::to_string(limit) +
                    " octets"};
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(*size));
    if (Status read = zstd_decompress(compressed, *size,
                                      [&](std::string_view bytes) {
                                          content.append(bytes);
                                          return success();
                                      });
        !read) {
        return Fail{read.error()};
    }
    return content;
}

Status zstd_decompress(std::string_view compressed, std::uint64_t expected_size,
                       const ZstdSink& sink, std::string_view base) {
    std::unique_ptr<ZSTD_DCtx, DecompressContext> context(ZSTD_createDCtx());
    if (!context) {
        return Fail{"zstd : mémoire insuffisante"};
    }
    // zstd refuses a frame whose header asks for a larger window than this, which bounds the
    // memory a frame can claim.
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax,
                           base.empty() ? object_window_log : patch_window_log(base.size()));
    if (!base.empty()) {
        if (const std::size_t referenced =
                ZSTD_DCtx_refPrefix(context.get(), base.data(), base.size());
            ZSTD_isError(referenced)) {
            return Fail{failure_text(referenced)};
        }
    }
    std::vector<char> block(ZSTD_DStreamOutSize());
    ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
    std::uint64_t produced = 0;
    std::size_t left = 1; // what the frame still needs; 0 once it has ended
    while (left != 0) {
        ZSTD_outBuffer output{block.data(), block.size(), 0};
        left = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(left)) {
            return Fail{failure_text(left)};
        }
        // `produced` never exceeds `expected_size`, so the subtraction cannot wrap. With 10 bytes
        // expected and 8 produced, a block of 3 is refused before the sink sees any of it.
        if (output.pos > expected_size - produced) {
            return Fail{"contenu plus long qu'annoncé"};
        }
        produced += output.pos;
        if (output.pos > 0) {
            if (Status taken = sink({block.data(), output.pos}); !taken) {
                return taken;
            }
        }
        // A full output block may mean that the decoder still holds bytes to give, so the loop
        // goes on even with the input used up. Only when there was room left and no input remains
        // is the frame known to be cut short.
        if (left != 0 && input.pos == input.size && output.pos < output.size) {
            return Fail{"contenu compressé tronqué"};
        }
    }
    // The loop stops at the end of the first frame: a second frame behind it counts as excess and
    // is refused.
    if (input.pos != input.size) {
        return Fail{"octets en trop après le contenu compressé"};
    }
    if (produced != expected_size) {
        return Fail{"contenu plus court qu'annoncé"};
    }
    return success();
}

} // namespace morvane
