#include "ui/native/gl_renderer.h"

#include <cstdint>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/imgui.h>

#if defined(__APPLE__)
#define GL_SILENCE_DEPRECATION
#include <OpenGL/gl3.h>
#else
#include <GL/gl.h>
#endif

// OpenGL 3.3 names that the legacy OpenGL header of some systems lacks.
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif

namespace morvane::ui {
namespace {

// The toolkit's OpenGL backend uploads the font atlas as RGBA pixels, white with the glyphs'
// coverage as alpha: four bytes a pixel where one carries it all (8 MB for the launcher's
// atlas). Once it is uploaded, the texture is given the coverage alone, read as (1, 1, 1,
// coverage), and the toolkit's own copies of the pixels are freed; a rebuild of the fonts makes
// them again and comes back here.
void slim_font_texture() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (!atlas.TexPixelsAlpha8 && !atlas.TexPixelsRGBA32) {
        return; // done for this atlas
    }
    const auto texture = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID));
    if (atlas.TexPixelsAlpha8 && !atlas.TexPixelsUseColors && texture != 0) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.TexWidth, atlas.TexHeight, 0, GL_RED,
                     GL_UNSIGNED_BYTE, atlas.TexPixelsAlpha8);
        const GLint coverage_as_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, coverage_as_alpha);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
    atlas.ClearTexData();
}

// Icons are shown at several sizes: linear filtering keeps them smooth.
IconTexture upload_texture(const unsigned char* rgba, int width, int height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {id, width, height};
}

} // namespace

GlRenderer::GlRenderer(std::function<void()> swap, std::function<void(int&, int&)> framebuffer_size)
    : swap_(std::move(swap)), framebuffer_size_(std::move(framebuffer_size)) {
    ImGui_ImplOpenGL3_Init("#version 150");
}

GlRenderer::~GlRenderer() {
    ImGui_ImplOpenGL3_Shutdown();
}

void GlRenderer::upload_fonts() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    shown_.forget();
}

void GlRenderer::begin_frame() {
    ImGui_ImplOpenGL3_NewFrame();
}

void GlRenderer::show(const ImDrawData& data) {
    if (!shown_.must_render(data)) {
        return;
    }
    int width = 0, height = 0;
    framebuffer_size_(width, height);
    glViewport(0, 0, width, height);
    glClearColor(0.09f, 0.09f, 0.11f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    slim_font_texture();
    ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(&data));
    swap_();
}

TextureStore GlRenderer::texture_store() {
    return {
        .upload =
            [this](const unsigned char* rgba, int width, int height) {
                shown_.forget(); // a new texture may reuse a released one's name
                return upload_texture(rgba, width, height);
            },
        .release =
            [this](const IconTexture& texture) {
                const GLuint id = static_cast<GLuint>(texture.id);
                glDeleteTextures(1, &id);
                shown_.forget();
            },
    };
}

} // namespace morvane::ui
