/*
 * Sends a patch to the decoder its form calls for and returns that decoder's status unchanged.
 */
#include "enligne/contenus/patch_apply.h"

#include "enligne/contenus/binary_patch.h"

namespace morvane {

Status apply_patch(std::string_view patch, std::uint64_t content_size, const ZstdSink& sink,
                   std::string_view base, PatchForm form) {
    if (form == PatchForm::Zstd) {
        return zstd_decompress(patch, content_size, sink, base);
    }
    // Any other form lands here; base goes before patch, the reverse of the call above.
    return apply_binary_patch(base, patch, content_size, sink);
}

} // namespace morvane
