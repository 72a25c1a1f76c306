#include "enligne/contenus/patch_apply.h"

#include "enligne/contenus/binary_patch.h"

#include <string>

namespace morvane {

Status apply_patch(std::string_view patch, std::uint64_t content_size, const ZstdSink& sink,
                   std::string_view base, PatchForm form) {
    if (form == PatchForm::Zstd) {
        return zstd_decompress(patch, content_size, sink, base);
    }
    const Result<std::string> made = apply_binary_patch(base, patch, content_size);
    if (!made) {
        return Fail{made.error()};
    }
    // Handed on in blocks, as a decompression hands them.
    constexpr std::size_t block = std::size_t{1} << 20;
    for (std::size_t at = 0; at < made->size(); at += block) {
        if (Status taken = sink(std::string_view(*made).substr(at, block)); !taken) {
            return taken;
        }
    }
    return success();
}

} // namespace morvane
