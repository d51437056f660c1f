#include "platform/render_gl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro {

namespace {

class GlRenderer final : public Renderer {
  public:
    GlRenderer(SDL_Window* w, SDL_GLContext c) : win_(w), gl_(c) {}
    ~GlRenderer() override {
        SDL_GL_MakeCurrent(win_, gl_);
        if (backend_) ImGui_ImplOpenGL3_Shutdown();
        SDL_GL_DeleteContext(gl_);
    }

    Status init() {
        if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return err("opengl backend init");
        backend_ = true;
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) return err("opengl device objects");
        // The host owns every texture, the font atlas included.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        return {};
    }

    const char* name() const override { return "opgl"; }
    const char* backend() const override { return "OpenGL"; }

    using Renderer::create_texture;
    Result<TextureId> create_texture(int w, int h, const std::uint8_t* rgba,
                                     TextureFilter filter) override {
        if (w <= 0 || h <= 0) return err("opengl: bad texture size");
        GLuint t = 0;
        glGenTextures(1, &t);
        if (!t) return err("opengl: no texture");
        glBindTexture(GL_TEXTURE_2D, t);
        const GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t);
            return err("opengl: texture upload failed");
        }
        sizes_[t] = {w, h};
        return reinterpret_cast<TextureId>(static_cast<std::uintptr_t>(t));
    }

    Status update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* rgba,
                          int stride) override {
        const GLuint t = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        auto it = sizes_.find(t);
        if (it == sizes_.end() || !rgba || stride % 4) return err("opengl: bad texture update");
        const auto [tw, th] = it->second;
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > tw - w || y > th - h || stride < w * 4)
            return err("opengl: bad texture update");
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return {};
    }

    void destroy_texture(TextureId id) override {
        GLuint t = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        if (sizes_.erase(t)) glDeleteTextures(1, &t);
    }

    Status render(const ImDrawData& dd, std::uint32_t clear_rgb, const Damage& damage,
                  RgbaImage* capture) override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(win_, &w, &h);
        if (w <= 0 || h <= 0) return {};
        // Nothing changed: the window keeps its picture. Otherwise the whole frame is drawn
        // again, as the back buffer's content is not known.
        if (damage.empty() && !capture) return {};
        glViewport(0, 0, w, h);
        glClearColor(((clear_rgb >> 16) & 255) / 255.0f, ((clear_rgb >> 8) & 255) / 255.0f,
                     (clear_rgb & 255) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(&dd));
        if (GLenum e = glGetError(); e != GL_NO_ERROR)
            return err("opengl: error " + std::to_string(e));
        if (capture && readback_forced_to_fail()) {
            *capture = RgbaImage{};
        } else if (capture) {
            RgbaImage img(w, h);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glReadBuffer(GL_BACK);
            std::vector<std::uint8_t> rows(img.pixels.size());
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
            const std::size_t line = static_cast<std::size_t>(w) * 4;
            for (int y = 0; y < h; ++y)
                std::memcpy(&img.pixels[y * line], &rows[(h - 1 - y) * line], line);
            for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
            // A read-back that failed is the screenshot's failure only.
            *capture = glGetError() == GL_NO_ERROR ? std::move(img) : RgbaImage{};
        }
        SDL_GL_SwapWindow(win_);
        return {};
    }

  private:
    SDL_Window* win_;
    SDL_GLContext gl_;
    bool backend_ = false;
    std::unordered_map<GLuint, std::pair<int, int>> sizes_;
};

}  // namespace

Result<std::unique_ptr<Renderer>> make_gl_renderer(SDL_Window* w) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) return err(std::string("opengl context: ") + SDL_GetError());
    SDL_GL_MakeCurrent(w, c);
    SDL_GL_SetSwapInterval(1);
    auto r = std::make_unique<GlRenderer>(w, c);
    if (auto st = r->init(); !st) return err(st.error());
    return std::unique_ptr<Renderer>(std::move(r));
}

}  // namespace tavro
