/*
 * Hands each icon texture to the store's `release`, when set, before forgetting its handle.
 */
#include "app/window/app_state.h"

namespace morvane {

void clear_icon_textures(App& app) {
    if (app.textures.release) {
        for (const auto& [id, texture] : app.icon_textures) {
            app.textures.release(texture);
        }
    }
    app.icon_textures.clear();
}

} // namespace morvane
